// batch through the test executable: lines in the order of the paths, a line
// for every bad file, paths from standard input, and a stop by SIGTERM.
#include <gtest/gtest.h>

#include <csignal>

#include "support/documents.hpp"
#include "support/listen_process.hpp"
#include "support/temp_dir.hpp"

namespace tolva::test {
namespace {

using nlohmann::json;

// The scripted binary's world: en_US is supported and installed, and it knows a.wav and b.wav as
// 16 kHz mono files. a.wav's length of 32000 at 16000 Hz matches its result's end of 2, and
// b.wav's 16000 matches an end of 1.
json englishFiles() {
  json scenario = {{"supportedLocales", {"en_US"}},
                   {"installedLocales", {"en_US"}},
                   {"files",
                    {{"a.wav", {{"sampleRate", 16000}, {"channels", 1}, {"length", 32000}}},
                     {"b.wav", {{"sampleRate", 16000}, {"channels", 1}, {"length", 16000}}}}}};
  // Analyzer results are handed out in order, one per file that opens. Because b.wav gets " Second
  // file." even after three bad paths, the bad files take no result. The leading space is gone in
  // the transcript (" First file." becomes "First file.").
  scenario["analyzers"] = {{{"results", {{{"text", " First file."}, {"start", 0}, {"end", 2}, {"alternatives", 1}}}}},
                           {{"results", {{{"text", " Second file."}, {"start", 0}, {"end", 1}, {"alternatives", 1}}}}}};
  return scenario;
}

class Batch : public testing::Test {
 protected:
  // a and b are written empty yet are expected to transcribe, so their audio comes from
  // englishFiles(). notes.txt is absent there and is expected to fail with audio-open-failed.
  TempDir dir;
  std::string a = dir.write("a.wav", "").string();
  std::string b = dir.write("b.wav", "").string();
  std::string text = dir.write("notes.txt", "not audio").string();
};

TEST_F(Batch, OneLinePerFileInOrderAndABadFileDoesNotStopTheRest) {
  // Five paths in this order: good, missing, a directory, a text file, good. Any failed file makes
  // the status 1, but the rest still run.
  ToolRun run = runScripted({"batch", a, "/no/such.wav", dir.path().string(), text, b, "--locale", "en-US"},
                            englishFiles().dump());
  EXPECT_EQ(run.status, 1);
  auto out = lines(run.out);
  // Exactly one JSON line per path, in the order the paths were given.
  ASSERT_EQ(out.size(), 5u) << run.out;
  std::vector<json> parsed;
  for (const auto& line : out) parsed.push_back(json::parse(line));
  EXPECT_EQ(parsed[0]["file"], a);
  EXPECT_EQ(parsed[0]["transcript"], "First file.");
  EXPECT_EQ(parsed[0]["_localeRequested"], "en-US");
  // Without --words, segments carry no word list.
  EXPECT_FALSE(parsed[0]["segments"][0].contains("words"));
  EXPECT_EQ(
      parsed[1],
      json({{"file", "/no/such.wav"}, {"error", "no-such-file"}, {"message", "audio file not found: /no/such.wav"}}));
  // The directory exists, so it is an open failure rather than no-such-file.
  EXPECT_EQ(parsed[2]["error"], "audio-open-failed");
  EXPECT_EQ(parsed[3]["error"], "audio-open-failed");
  EXPECT_EQ(parsed[3]["file"], text);
  EXPECT_EQ(parsed[4]["file"], b);
  EXPECT_EQ(parsed[4]["transcript"], "Second file.");
  // The summary counts every path given (5) and the failures among them (3).
  json done = logEvent(run, "batch.done");
  EXPECT_EQ(done["files"], 5);
  EXPECT_EQ(done["failed"], 3);

  // With all files good the status is 0, and --format txt prints each transcript alone on its own
  // line.
  ToolRun good = runScripted({"batch", a, b, "--locale", "en-US", "--format", "txt"}, englishFiles().dump());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "First file.\nSecond file.\n");
}

// A thousand paths on standard input, each answered on its own line in order.
TEST_F(Batch, PathsFromStandardInputKeepTheirOrder) {
  std::string paths;
  for (int i = 0; i < 1000; ++i) paths += dir.path().string() + "/missing-" + std::to_string(i) + ".wav\n";
  ToolOptions options;
  // a's CRLF must be stripped to find the file, the empty line must yield no output, and b must
  // still be read without a trailing line feed.
  options.stdinText = a + "\r\n\n" + paths + b;  // a CRLF line, an empty line, no final line feed
  ToolRun run = runScripted({"batch", "-", "--locale", "en-US"}, englishFiles().dump(), options);
  EXPECT_EQ(run.status, 1);
  auto out = lines(run.out);
  // 1002 is a, the 1000 missing paths and b; the empty line adds nothing.
  ASSERT_EQ(out.size(), 1002u);
  EXPECT_EQ(json::parse(out.front())["file"], a);
  for (int i = 0; i < 1000; ++i) {
    json line = json::parse(out[1 + i]);
    EXPECT_EQ(line["file"], dir.path().string() + "/missing-" + std::to_string(i) + ".wav");
    EXPECT_EQ(line["error"], "no-such-file");
  }
  EXPECT_EQ(json::parse(out.back())["transcript"], "Second file.");
}

// Failures of the whole batch are one compact error line without a file.
TEST_F(Batch, FailuresOfTheWholeBatch) {
  struct Case {
    std::vector<std::string> args;
    std::string code;
  };
  // No path, a subtitle format (srt) in batch, and an unknown locale each fail the whole run
  // before any file line.
  for (const Case& c : {Case{{"batch", "--locale", "en-US"}, "usage"},
                        Case{{"batch", a, "--locale", "en-US", "--format", "srt"}, "usage"},
                        Case{{"batch", a, "--locale", "xx-XX"}, "unsupported-locale"}}) {
    ToolRun run = runScripted(c.args, englishFiles().dump());
    EXPECT_EQ(run.status, 1);
    auto out = lines(run.out);
    ASSERT_EQ(out.size(), 1u) << run.out;
    json line = json::parse(out[0]);
    EXPECT_EQ(line["error"], c.code) << testing::PrintToString(c.args);
    EXPECT_FALSE(line.contains("file"));
  }
  // "-" with nothing on stdin means zero paths: success, with no output.
  ToolRun empty = runScripted({"batch", "-", "--locale", "en-US"}, englishFiles().dump());
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

// SIGTERM while paths are still being read ends the batch at once, with its
// summary, and the status says not every file was done.
TEST_F(Batch, SigtermEndsTheBatchCleanly) {
  // stdin stays open after a, so the batch keeps waiting for more paths when the signal comes.
  ListenProcess batch(TOLVA_SCRIPTED_BINARY, {{"TOLVA_SCENARIO", englishFiles().dump()}},
                      {"batch", "-", "--locale", "en-US"});
  batch.send(a);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The log is polled for batch.start, every 50 ms for up to 30 s, so SIGTERM lands during the
  // batch and not during startup.
  auto started = [&] {
    for (const auto& line : batch.logLines()) {
      if (line.value("event", "") == "batch.start") return true;
    }
    return false;
  };
  while (!started() && std::chrono::steady_clock::now() < deadline)
    batch.pollEvent("none", std::chrono::milliseconds(50));
  batch.signal(SIGTERM);
  EXPECT_EQ(batch.waitExit(), 1);
  json done;
  // The last batch.done line is the summary; stopped marks that input was cut short.
  for (const auto& line : batch.logLines()) {
    if (line.value("event", "") == "batch.done") done = line;
  }
  ASSERT_TRUE(done.is_object()) << batch.err();
  EXPECT_EQ(done["stopped"], true);
}

}  // namespace
}  // namespace tolva::test
