// The process contract of the front end, through the test executable.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "support/run_tool.hpp"

namespace tolva::test {
namespace {

// Without a subcommand the usage text goes to stderr with status 2, and stdout stays empty.
TEST(Entry, NoArgumentsPrintsTheUsageTextAndExits2) {
  ToolRun run = runScripted({}, "{}");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // The exact byte count pins the whole text, multibyte UTF-8 characters included. Any change to
  // the usage wording must update it.
  EXPECT_EQ(run.err.size(), 626u);
  EXPECT_NE(run.err.find("  tolva-speech transcribe <audio-file> [--locale de-DE] [--auto-install]\n"
                         "  tolva-speech listen\n\n`release` frees"),
            std::string::npos);
  EXPECT_TRUE(run.err.starts_with("usage:\n  tolva-speech probe [--locale de-DE]\n"));
  EXPECT_NE(run.err.find("It has NO default locale \xE2\x80\x94\n"), std::string::npos);
  EXPECT_NE(run.err.find("  stdin:  {\"cmd\":\"start\",\"locale\":\"de-DE\",\"replay\":\"\xE2\x80\xA6\"} | "
                         "{\"cmd\":\"stop\"} | {\"cmd\":\"quit\"}\n"),
            std::string::npos);
  EXPECT_TRUE(run.err.ends_with("  stdout: ready | session-started | volatile | final | session-ended | error\n"));
}

// One row of the failure table: the arguments, the expected error code and its message.
struct FailureCase {
  std::vector<std::string> args;
  std::string code;
  std::string message;
};

// Lets gtest name a failing row by its arguments instead of raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class EntryFailures : public testing::TestWithParam<FailureCase> {};

// Each failure: the exact document on stdout, the fatal line last on stderr, exit 1.
TEST_P(EntryFailures, WriteTheErrorDocument) {
  const FailureCase& c = GetParam();
  ToolRun run = runScripted(c.args, "{}");
  EXPECT_EQ(run.status, 1);
  // The stdout document is compared byte for byte: pretty-printed with two-space indent and " : ",
  // with the message as escaped in JSON.
  EXPECT_EQ(run.out, "{\n  \"error\" : \"" + c.code + "\",\n  \"message\" : \"" + c.message + "\"\n}\n");
  auto errLines = lines(run.err);
  ASSERT_FALSE(errLines.empty());
  auto fatal = nlohmann::json::parse(errLines.back());
  EXPECT_EQ(fatal["event"], "fatal");
  EXPECT_EQ(fatal["code"], c.code);
  // Only t, event, code and message are present, and t is seconds with exactly three decimals, as
  // in "12.345".
  EXPECT_EQ(fatal.size(), 4u);  // t, event, code, message
  EXPECT_TRUE(std::regex_match(fatal["t"].get<std::string>(), std::regex(R"(\d+\.\d{3})")));
}

// In these rows a.wav after a flag is not taken as the path, so the path must follow transcribe
// directly. '/' in an unknown subcommand is escaped as '\/' in the message.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryFailures,
    testing::Values(
        FailureCase{{"transcribe"}, "usage", "transcribe requires an audio file path"},
        FailureCase{{"transcribe", "--auto-install", "a.wav"}, "usage", "transcribe requires an audio file path"},
        FailureCase{{"transcribe", "--locale", "de-DE", "a.wav"}, "usage", "transcribe requires an audio file path"},
        FailureCase{{"Probe"}, "unknown-command", "unknown subcommand 'Probe'"},
        FailureCase{{"--locale"}, "unknown-command", "unknown subcommand '--locale'"},
        FailureCase{{"a/b"}, "unknown-command", "unknown subcommand 'a\\/b'"}));

TEST(Entry, VersionPrintsTheProjectVersionAndExits0) {
  ToolRun run = runScripted({"--version"}, "{}");
  EXPECT_EQ(run.status, 0);
  // Nothing but the version and a line feed, and nothing on stderr.
  EXPECT_EQ(run.out, std::string(TOLVA_VERSION) + "\n");
  EXPECT_EQ(run.err, "");
}

// --help, -h and help print the whole reference; a subcommand's --help, or
// help SUBCOMMAND, its part. None of them is a usage failure.
TEST(Entry, HelpIsPrintedOnStandardOutputWithStatus0) {
  // "help nonsense" still prints the full reference with status 0, not a usage failure.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"help", "nonsense"}}) {
    ToolRun run = runScripted(args, "{}");
    EXPECT_EQ(run.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(run.err, "");
    for (const char* named : {"tolva-speech probe", "tolva-speech transcribe FILE", "tolva-speech listen",
                              "tolva-speech devices", "--max-segment SECONDS", "--output FILE", "TOLVA_SPEECH_THREADS",
                              "TOLVA_SPEECH_LOCALE", "PULSE_SOURCE", "man tolva-speech", "\"cmd\":\"stop\""}) {
      EXPECT_NE(run.out.find(named), std::string::npos) << named;
    }
  }
  // -h counts even after the file path; each of these prints only the transcribe part, so no probe
  // line.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"transcribe", "--help"}, {"transcribe", "a.wav", "-h"}, {"help", "transcribe"}}) {
    ToolRun run = runScripted(args, "{}");
    EXPECT_EQ(run.status, 0) << testing::PrintToString(args);
    EXPECT_TRUE(run.out.starts_with("tolva-speech transcribe FILE [--locale ID]")) << run.out;
    EXPECT_NE(run.out.find("--words"), std::string::npos);
    EXPECT_EQ(run.out.find("tolva-speech probe"), std::string::npos);
  }
}

// The arguments keep their exit status; each one nobody reads is logged,
// with the flag that was likely meant.
TEST(Entry, IgnoredArgumentsAreLoggedWithASuggestion) {
  // The misspelled flag is logged with a suggestion and the stray en-US without one. Neither
  // changes the status of 0.
  ToolRun run = runScripted({"probe", "--lcoale", "en-US"}, R"({"install": null})");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> ignored;
  for (const auto& line : lines(run.err)) {
    auto parsed = nlohmann::json::parse(line);
    if (parsed["event"] == "args.ignored") ignored.push_back(parsed);
  }
  ASSERT_EQ(ignored.size(), 2u);
  EXPECT_EQ(ignored[0]["arg"], "--lcoale");
  EXPECT_EQ(ignored[0]["suggest"], "--locale");
  EXPECT_EQ(ignored[1]["arg"], "en-US");
  EXPECT_FALSE(ignored[1].contains("suggest"));

  // Correct arguments log no args.ignored at all.
  ToolRun clean = runScripted({"probe", "--locale", "en-US"}, R"({"install": null})");
  EXPECT_EQ(clean.err.find("args.ignored"), std::string::npos);
}

TEST(Entry, TheJoinedLocaleFlagIsTheSameFlag) {
  const std::string scenario = R"({"install": null})";
  // The joined form --locale=en-US sets the same locale as two separate arguments.
  ToolRun install = runScripted({"install", "--locale=en-US"}, scenario);
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(nlohmann::json::parse(install.out)["locale"], "en-US");
}

TEST(Entry, DefaultsAndIgnoredArguments) {
  const std::string scenario = R"({"install": null})";
  // install without --locale falls back to de-DE.
  ToolRun install = runScripted({"install"}, scenario);
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(nlohmann::json::parse(install.out)["locale"], "de-DE");

  // A trailing --locale without a value and the stray "extra" are ignored: status 0 and no
  // requestedLocale in the document.
  ToolRun probe = runScripted({"probe", "extra", "--locale"}, scenario);
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_FALSE(nlohmann::json::parse(probe.out).contains("requestedLocale"));
}

}  // namespace
}  // namespace tolva::test
