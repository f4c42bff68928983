/*
 * Checks parseTranscribeOptions, which reads --words, --format, --max-segment and --output from
 * the arguments of the transcribe subcommand. It returns either the options or a usage message.
 * Unset options keep their defaults: no words, JSON, no segment limit and no output path.
 * needsWordTimings tells whether the chosen options need per-word times.
 */
#include "commands/transcribe_options.hpp"

#include <gtest/gtest.h>

#include "app/subcommand_args.hpp"

namespace tolva {
namespace {

// The string alternative is the usage failure message.
std::variant<TranscribeOptions, std::string> parsed(const std::vector<std::string>& args) {
  return parseTranscribeOptions(SubcommandArgs(*findSubcommand("transcribe"), args));
}

TEST(TranscribeOptions, ReadFromTheArguments) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    bool words;
    TranscriptFormat format;
    std::optional<double> maxSegment;
    // Defaulted, so cases without --output can leave it out.
    std::optional<std::string> output = std::nullopt;
  };
  for (const Case& c : {
           // A repeated flag keeps its first value, so "srt" wins over "vtt". --max-segment reads
           // decimals such as 7.5.
           Case{{"transcribe", "a.wav"}, false, TranscriptFormat::json, std::nullopt},
           Case{{"transcribe", "a.wav", "--words"}, true, TranscriptFormat::json, std::nullopt},
           Case{{"transcribe", "a.wav", "--format", "srt", "--format", "vtt"},
                false,
                TranscriptFormat::srt,
                std::nullopt},
           Case{{"transcribe", "a.wav", "--format", "txt", "--max-segment", "7.5"}, false, TranscriptFormat::txt, 7.5},
           Case{{"transcribe", "a.wav", "--max-segment", "10", "--words", "--format", "vtt"},
                true,
                TranscriptFormat::vtt,
                10},
           // The joined forms are the same flags.
           Case{{"transcribe", "a.wav", "--format=srt", "--max-segment=3"}, false, TranscriptFormat::srt, 3},
           Case{{"transcribe", "a.wav", "--output", "a.srt"}, false, TranscriptFormat::json, std::nullopt, "a.srt"},
           Case{{"transcribe", "a.wav", "--output=x/a.txt"}, false, TranscriptFormat::json, std::nullopt, "x/a.txt"},
       }) {
    auto result = parsed(c.args);
    ASSERT_TRUE(std::holds_alternative<TranscribeOptions>(result)) << testing::PrintToString(c.args);
    const auto& options = std::get<TranscribeOptions>(result);
    EXPECT_EQ(options.words, c.words);
    EXPECT_EQ(options.format, c.format);
    EXPECT_EQ(options.maxSegmentSeconds, c.maxSegment);
    EXPECT_EQ(options.outputPath, c.output);
  }
}

TEST(TranscribeOptions, WordTimingsAreAskedForOnlyWhenSomethingNeedsThem) {
  EXPECT_FALSE(TranscribeOptions{}.needsWordTimings());
  // Plain text alone needs no times; asking for words, SRT output or a segment limit each does.
  EXPECT_FALSE((TranscribeOptions{false, TranscriptFormat::txt, std::nullopt}.needsWordTimings()));
  EXPECT_TRUE((TranscribeOptions{true, TranscriptFormat::json, std::nullopt}.needsWordTimings()));
  EXPECT_TRUE((TranscribeOptions{false, TranscriptFormat::srt, std::nullopt}.needsWordTimings()));
  EXPECT_TRUE((TranscribeOptions{false, TranscriptFormat::json, 10.0}.needsWordTimings()));
}

TEST(TranscribeOptions, BadValuesAreUsageFailures) {
  using Args = std::vector<std::string>;
  // A flag given with no value is a failure, not its default. Formats are case-sensitive. The
  // segment length must be a positive finite number with nothing after it, so "0", "inf" and "10s"
  // fail. An empty joined value fails too.
  for (const Args& args :
       {Args{"transcribe", "a.wav", "--format"}, Args{"transcribe", "a.wav", "--format", "SRT"},
        Args{"transcribe", "a.wav", "--max-segment"}, Args{"transcribe", "a.wav", "--max-segment", "0"},
        Args{"transcribe", "a.wav", "--max-segment", "10s"}, Args{"transcribe", "a.wav", "--max-segment", "inf"},
        Args{"transcribe", "a.wav", "--format="}, Args{"transcribe", "a.wav", "--output"},
        Args{"transcribe", "a.wav", "--output="}}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed(args))) << testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace tolva
