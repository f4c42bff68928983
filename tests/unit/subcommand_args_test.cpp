/*
 * Checks how SubcommandArgs reads one subcommand's argument list against that subcommand's table
 * of flags. value() takes the first occurrence of a flag, either followed by another element or in
 * the joined --flag=value form. Reading a flag the table does not list throws std::logic_error.
 * ignored() lists, in order, every element the subcommand does not consume, each with a suggested
 * flag when it looks like a misspelling of one. operand() is the element just after the subcommand
 * name, unless that element is a flag.
 */
#include "app/subcommand_args.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolva {
namespace {

using Args = std::vector<std::string>;

// Builds the arguments for the subcommand named by args[0]. The lookup result is dereferenced
// unchecked, so every call here names a known subcommand.
SubcommandArgs lineOf(const Args& args) { return SubcommandArgs(*findSubcommand(args.at(0)), args); }

TEST(SubcommandArgs, FirstOccurrenceWithAFollowingElementWins) {
  struct Case {
    Args args;
    std::optional<std::string> expected;
  };
  // A flag as the last element has no value. Whatever follows a flag is its value even if it
  // starts with "--": the last case yields "--locale=x" because its first occurrence is the spaced
  // form. The joined form splits at the first "=", so "--locale=a=b" gives "a=b" and "--locale="
  // gives an empty string, which differs from no value. Matching is exact and case-sensitive.
  for (const auto& c :
       {Case{{"probe"}, std::nullopt}, Case{{"transcribe", "a.wav", "--locale"}, std::nullopt},
        Case{{"transcribe", "a.wav", "--locale", "--auto-install"}, "--auto-install"},
        Case{{"probe", "--locale", "en-US", "--locale", "fr-FR"}, "en-US"},
        Case{{"probe", "--Locale", "x"}, std::nullopt},
        // The joined form counts as the same flag, in the same first-occurrence scan.
        Case{{"probe", "--locale=en-US"}, "en-US"}, Case{{"probe", "--locale="}, ""},
        Case{{"probe", "--locale=a=b"}, "a=b"}, Case{{"probe", "--locale=en-US", "--locale", "fr"}, "en-US"},
        Case{{"probe", "--locale", "fr", "--locale=en-US"}, "fr"}, Case{{"probe", "--locales=x"}, std::nullopt},
        Case{{"probe", "--locale", "--locale=x"}, "--locale=x"}}) {
    EXPECT_EQ(lineOf(c.args).value("--locale"), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(SubcommandArgs, ReadingAFlagTheTableDoesNotListIsAnError) {
  // The probe table does not list --words and the release table does not list --format, so asking
  // for them throws rather than giving an empty answer.
  EXPECT_THROW(lineOf({"probe", "--words"}).has("--words"), std::logic_error);
  EXPECT_THROW(lineOf({"release"}).value("--format"), std::logic_error);
}

// What each subcommand does not read, with the flag that was likely meant.
TEST(SubcommandArgs, IgnoredArgumentsAndTheirSuggestions) {
  using Ignored = std::vector<std::pair<std::string, std::optional<std::string>>>;
  struct Case {
    Args args;
    Ignored ignored;
  };
  // A misspelled flag is not taken as a flag, so the element after it is ignored too, with no
  // suggestion. A joined misspelling is reported whole.
  for (const Case& c : {
           Case{{"transcribe", "a.wav", "--locale", "en-US", "--words", "--format=srt"}, {}},
           Case{{"transcribe", "a.wav", "--fromat", "srt"}, {{"--fromat", "--format"}, {"srt", std::nullopt}}},
           Case{{"transcribe", "a.wav", "--fromat=srt"}, {{"--fromat=srt", "--format"}}},
           Case{{"transcribe", "a.wav", "--lang", "en-US"}, {{"--lang", "--locale"}, {"en-US", std::nullopt}}},
           Case{{"transcribe", "a.wav", "b.wav"}, {{"b.wav", std::nullopt}}},
           Case{{"transcribe", "a.wav", "--max-segmnet", "3"}, {{"--max-segmnet", "--max-segment"}, {"3", {}}}},
           Case{{"transcribe", "a.wav", "--word"}, {{"--word", "--words"}}},
           Case{{"transcribe", "a.wav", "--quiet"}, {{"--quiet", std::nullopt}}},
           // A flag's value is read even when it looks like a flag.
           Case{{"transcribe", "a.wav", "--locale", "--auto-install"}, {}},
           // Only the first occurrence counts: the second is ignored, not misspelled.
           Case{{"probe", "--locale", "en-US", "--locale", "fr-FR"}, {{"--locale", {}}, {"fr-FR", {}}}},
           Case{{"probe", "extra"}, {{"extra", std::nullopt}}},
           // Another subcommand's flag is not this one's.
           Case{{"probe", "--words"}, {{"--words", std::nullopt}}},
           Case{{"listen", "--locale", "en-US"}, {{"--locale", {}}, {"en-US", {}}}},
       }) {
    Ignored got;
    // Pairs each ignored element with its suggestion, in the order ignored() returns them.
    for (const auto& ignored : lineOf(c.args).ignored()) got.emplace_back(ignored.arg, ignored.suggest);
    EXPECT_EQ(got, c.ignored) << testing::PrintToString(c.args);
  }
}

TEST(SubcommandArgs, TheOperandIsTheElementAfterTheSubcommandUnlessAFlag) {
  EXPECT_EQ(lineOf({"transcribe", "a.wav"}).operand(), "a.wav");
  // --auto-install sits where the operand would be, so there is none, and a.wav after it is not
  // taken instead.
  EXPECT_EQ(lineOf({"transcribe", "--auto-install", "a.wav"}).operand(), std::nullopt);
  EXPECT_EQ(lineOf({"transcribe"}).operand(), std::nullopt);
}

}  // namespace
}  // namespace tolva
