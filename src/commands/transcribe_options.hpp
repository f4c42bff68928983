#pragma once
// The opt-in flags of `transcribe`. Without any of them the command writes the
// same document as it always has.
//   --words               each segment gains its `words`
//   --format FORMAT       json (the document, the default), srt, vtt or txt
//   --max-segment SECONDS long segments are cut so that none lasts longer
//   --output FILE         the result goes to FILE instead of standard output
//   --profile NAME        decoded with the speaker profile NAME
// Flags are read through the command line (app/subcommand_args.hpp): anywhere
// after the subcommand, first occurrence, joined form too.

#include <optional>
#include <string>
#include <variant>

namespace tolva {

class SubcommandArgs;

enum class TranscriptFormat { json, srt, vtt, txt };

struct TranscribeOptions {
  bool words = false;
  TranscriptFormat format = TranscriptFormat::json;
  std::optional<double> maxSegmentSeconds;
  std::optional<std::string> outputPath;
  std::optional<std::string> profile;  // --profile NAME: decode with a speaker profile

  // Whether the transcriber must time each word: for the words themselves,
  // for subtitles and for cutting segments.
  bool needsWordTimings() const {
    return words || format == TranscriptFormat::srt || format == TranscriptFormat::vtt || maxSegmentSeconds;
  }
};

// The options, or the message of the usage failure they make: a --format
// without a known format, a --max-segment without a number of seconds above 0,
// an --output without a path.
std::variant<TranscribeOptions, std::string> parseTranscribeOptions(const SubcommandArgs& line);

}  // namespace tolva
