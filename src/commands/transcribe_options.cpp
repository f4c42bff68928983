/*
 * Turns the transcribe subcommand's flags into TranscribeOptions, or into the usage message of the
 * first flag whose value cannot be used. Each flag is looked up once. An absent flag keeps the
 * struct's default, and a flag present without a value fails just like one with a bad value.
 * Format names go through a fixed table and seconds through an exact whole-text parse.
 */
#include "commands/transcribe_options.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include "app/subcommand_args.hpp"

namespace tolva {
namespace {

std::optional<TranscriptFormat> formatNamed(const std::string& name) {
  // The match is exact and case-sensitive, so "JSON" or "srt " finds nothing and becomes the
  // --format usage failure.
  static const std::map<std::string, TranscriptFormat> formats{{"json", TranscriptFormat::json},
                                                               {"srt", TranscriptFormat::srt},
                                                               {"vtt", TranscriptFormat::vtt},
                                                               {"txt", TranscriptFormat::txt}};
  auto found = formats.find(name);
  if (found == formats.end()) return std::nullopt;
  return found->second;
}

// A plain decimal number of seconds, all of the text.
std::optional<double> secondsIn(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing text such as "3s". The isfinite check rejects "inf" and "nan",
  // which from_chars would otherwise accept.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::variant<TranscribeOptions, std::string> parseTranscribeOptions(const SubcommandArgs& line) {
  TranscribeOptions options;
  options.words = line.has("--words");
  // The flags are judged in this order, so a line with a bad --format and a bad --max-segment gets
  // the --format message.
  if (FlagLookup format = line.lookup("--format"); format.present) {
    auto named = format.value ? formatNamed(*format.value) : std::nullopt;
    if (!named) return std::string("--format takes json, srt, vtt or txt");
    options.format = *named;
  }
  if (FlagLookup maxSegment = line.lookup("--max-segment"); maxSegment.present) {
    auto seconds = maxSegment.value ? secondsIn(*maxSegment.value) : std::nullopt;
    // "0" and "-2" parse as numbers but fail here, while "0.5" passes.
    if (!seconds || *seconds <= 0) return std::string("--max-segment takes a number of seconds above 0");
    options.maxSegmentSeconds = seconds;
  }
  if (FlagLookup output = line.lookup("--output"); output.present) {
    if (!output.value || output.value->empty()) return std::string("--output takes a file path");
    options.outputPath = output.value;
  }
  if (FlagLookup profile = line.lookup("--profile"); profile.present) {
    if (!profile.value || profile.value->empty()) return std::string("--profile takes a profile name");
    options.profile = profile.value;
  }
  return options;
}

}  // namespace tolva
