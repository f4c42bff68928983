/*
 * Turns the batch subcommand's flags into BatchOptions, or into a usage message when --format has
 * any value other than json or txt.
 */
#include "commands/batch_options.hpp"

#include "app/subcommand_args.hpp"

namespace tolva {

std::variant<BatchOptions, std::string> parseBatchOptions(const SubcommandArgs& line) {
  BatchOptions options;
  options.words = line.has("--words");
  // If --format is absent, the json default from BatchOptions stays in place.
  if (FlagLookup format = line.lookup("--format"); format.present) {
    if (format.value == "json") {
      options.format = BatchFormat::json;
    } else if (format.value == "txt") {
      options.format = BatchFormat::txt;
    } else {
      return std::string("--format takes json or txt");
    }
  }
  return options;
}

}  // namespace tolva
