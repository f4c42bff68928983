#pragma once
// The command line's one table: every subcommand, the options it reads and the
// words that document them. The dispatcher reads options only through this
// table (subcommand_args.hpp), the help text is written from it (help_text.hpp),
// and a test checks that the man page and the README name every entry, so
// adding an option is one entry here.

#include <span>
#include <string_view>

namespace tolva {

struct OptionSpec {
  std::string_view name;   // "--locale"
  std::string_view value;  // what follows it, "ID"; empty for a presence flag
  std::string_view help;   // one sentence or a few, wrapped by the help writer
  bool required = false;   // the subcommand fails without it
};

struct SubcommandSpec {
  std::string_view name;      // "transcribe"
  std::string_view operands;  // what follows the name before the options: "FILE"
  std::string_view summary;   // what it does, for the overview
  std::span<const OptionSpec> options;
  std::string_view notes;     // further paragraphs of its help, "" for none
  bool manyOperands = false;  // every argument that is no flag is an operand
};

struct EnvironmentSpec {
  std::string_view name;
  std::string_view help;
};

// In the order the help lists them.
std::span<const SubcommandSpec> subcommandTable();

// The subcommand called `name`, or nullptr.
const SubcommandSpec* findSubcommand(std::string_view name);

// The environment variables the tool reads.
std::span<const EnvironmentSpec> environmentTable();

}  // namespace tolva
