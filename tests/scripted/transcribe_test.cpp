// transcribe through the test executable: every failure row, and the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "support/documents.hpp"
#include "support/temp_dir.hpp"

namespace tolva::test {
namespace {

using nlohmann::json;

const std::string emDash = "\xE2\x80\x94";

// German is installed and two locales are supported. a.wav is 16 kHz mono with 32000 frames, which
// is the 2 s duration that the document and progress tests expect.
json installedGerman() {
  return {{"supportedLocales", {"en_US", "de_DE"}},
          {"installedLocales", {"de_DE"}},
          {"files", {{"a.wav", {{"sampleRate", 16000}, {"channels", 1}, {"length", 32000}}}}}};
}

class Transcribe : public testing::Test {
 protected:
  // Runs transcribe on the fixture's audio path, followed by the extra arguments, with the
  // scenario passed as JSON text.
  ToolRun run(const json& scenario, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"transcribe", audio.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runScripted(args, scenario.dump());
  }

  TempDir dir;
  // Declared after dir, so the directory exists before the empty a.wav is written into it. The
  // scenario's "files" entry, not the file's bytes, describes the audio.
  std::filesystem::path audio = dir.write("a.wav", "");
};

struct FailureCase {
  const char* name;
  json patch;  // merged into installedGerman()
  std::vector<std::string> extra;
  std::string code;
  std::string message;
  std::optional<std::string> detail = std::nullopt;
};

// Makes gtest print a case by its name alone instead of its JSON fields.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TranscribeFailures : public Transcribe, public testing::WithParamInterface<FailureCase> {};

TEST_P(TranscribeFailures, EndInTheirErrorDocument) {
  const FailureCase& c = GetParam();
  json scenario = installedGerman();
  // merge_patch merges objects key by key and replaces arrays whole, so a patch with
  // "installedLocales": [] empties that list.
  scenario.merge_patch(c.patch);
  expectFailure(run(scenario, c.extra), c.code, c.message, c.detail);
}

// Each case's name becomes its test name, so names must stay unique and use only letters, digits
// and underscores. Messages write / as \/, the escaped form these tests compare against. In
// unsupported_locale the detail lists de_DE before en_US, although the scenario lists them the
// other way round. In unknown_status, "other" is reported as 'unknown'. The two install cases
// empty installedLocales so that --auto-install has to download.
INSTANTIATE_TEST_SUITE_P(
    Table, TranscribeFailures,
    testing::Values(FailureCase{"unavailable",
                                {{"available", false}},
                                {},
                                "unavailable",
                                "SpeechTranscriber.isAvailable == false on this machine"},
                    FailureCase{"unsupported_locale",
                                json::object(),
                                {"--locale", "xx-XX"},
                                "unsupported-locale",
                                "SpeechTranscriber has no model for 'xx-XX' " + emDash +
                                    " it supports only 2 locales; there is no download that adds it",
                                "de_DE,en_US"},
                    FailureCase{"unsupported_on_device",
                                {{"status", {{"de_DE", "unsupported"}}}},
                                {},
                                "locale-unsupported-on-device",
                                "assets for de_DE report 'unsupported' on this machine " + emDash +
                                    " no download will fix this"},
                    FailureCase{"downloading",
                                {{"status", {{"de_DE", "downloading"}}}},
                                {},
                                "asset-not-installed",
                                "locale assets for de_DE are 'downloading' " + emDash +
                                    " rerun with --auto-install or run `install` first"},
                    FailureCase{"unknown_status",
                                {{"status", {{"de_DE", "other"}}}},
                                {},
                                "asset-not-installed",
                                "locale assets for de_DE are 'unknown' " + emDash +
                                    " rerun with --auto-install or run `install` first"},
                    FailureCase{"install_request_throws",
                                {{"installedLocales", json::array()}, {"install", {{"requestError", "no network"}}}},
                                {"--auto-install"},
                                "asset-install-failed",
                                "could not install locale assets",
                                "no network"},
                    FailureCase{"download_throws",
                                {{"installedLocales", json::array()}, {"install", {{"downloadError", "disk full"}}}},
                                {"--auto-install"},
                                "asset-install-failed",
                                "could not install locale assets",
                                "disk full"},
                    FailureCase{"audio_open_failed",
                                {{"files", {{"a.wav", {{"openError", "Invalid data found"}}}}}},
                                {},
                                "audio-open-failed",
                                "AVAudioFile could not read a.wav " + emDash +
                                    " AVFoundation does not decode this container\\/codec",
                                "Invalid data found"},
                    FailureCase{"analyze_throws",
                                {{"analyzer", {{"analyzeError", "decoder broke"}}}},
                                {},
                                "analyze-failed",
                                "analyzeSequence\\/finalize threw",
                                "decoder broke"},
                    FailureCase{"finalize_throws",
                                {{"analyzer", {{"finalizeError", "finalize broke"}}}},
                                {},
                                "analyze-failed",
                                "analyzeSequence\\/finalize threw",
                                "finalize broke"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Without --locale the German default is used; when no German model exists the
// detail is still exactly the list, and the log says the locale was the default.
TEST_F(Transcribe, AnUnsupportedDefaultLocaleSaysItWasTheDefaultInTheLog) {
  // Only one locale is supported, so the message reads "only 1 locales" and the detail is just
  // en_US.
  json englishOnly = {{"supportedLocales", {"en_US"}}, {"installedLocales", {"en_US"}}};
  std::string message = "SpeechTranscriber has no model for 'de-DE' " + emDash +
                        " it supports only 1 locales; there is no download that adds it";
  ToolRun defaulted = run(englishOnly);
  expectFailure(defaulted, "unsupported-locale", message, "en_US");
  json hint = logEvent(defaulted, "locale.hint");
  EXPECT_EQ(hint["defaultLocale"], "de-DE");
  EXPECT_EQ(hint["installed"], json::array({"en_US"}));
  // The hint's message also names TOLVA_SPEECH_LOCALE as the way to change the default.
  EXPECT_NE(hint["message"].get<std::string>().find("TOLVA_SPEECH_LOCALE"), std::string::npos);

  // Asking for de-DE explicitly gives the same document but no hint line.
  ToolRun chosen = run(englishOnly, {"--locale", "de-DE"});
  expectFailure(chosen, "unsupported-locale", message, "en_US");
  EXPECT_TRUE(logEvent(chosen, "locale.hint").is_null());
}

TEST_F(Transcribe, MissingFileFailsWithItsPathEscaped) {
  // Bypasses the fixture's helper so the path does not exist. Each / in the expected message is
  // escaped.
  ToolRun result = runScripted({"transcribe", "/no/such/a.wav"}, installedGerman().dump());
  expectFailure(result, "no-such-file", "audio file not found: \\/no\\/such\\/a.wav");
}

TEST_F(Transcribe, DocumentIsPinned) {
  json scenario = installedGerman();
  // Two results with 2 and 1 alternatives. The last one ends at 2 s, the file's length.
  scenario["analyzer"] = {{"results",
                           {{{"text", " Hallo"}, {"start", 0}, {"end", 1.25}, {"alternatives", 2}},
                            {{"text", " Welt.\n"}, {"start", 1.25}, {"end", 2}, {"alternatives", 1}}}}};
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  // Processing time and realtime factor depend on the machine, so they are zeroed.
  // _alternativesCount 3 is 2 + 1, and duration 2 is 32000 frames at 16000 Hz. The transcript
  // joins " Hallo" and " Welt.\n" and trims them to "Hallo Welt.", while each segment keeps its
  // raw text.
  EXPECT_EQ(withZeroedNumbers(result.out, {"processingTimeMs", "_realtimeFactor"}),
            "{\n"
            "  \"_alternativesCount\" : 3,\n"
            "  \"_assetStatusBefore\" : \"installed\",\n"
            "  \"_audioFormat\" : \"16000Hz ch=1 1\",\n"
            "  \"_localeRequested\" : \"de-DE\",\n"
            "  \"_localeUsed\" : \"de_DE\",\n"
            "  \"_realtimeFactor\" : 0,\n"
            "  \"duration\" : 2,\n"
            "  \"language\" : \"de_DE\",\n"
            "  \"processingTimeMs\" : 0,\n"
            "  \"segments\" : [\n"
            "    {\n"
            "      \"end\" : 1.25,\n"
            "      \"start\" : 0,\n"
            "      \"text\" : \" Hallo\"\n"
            "    },\n"
            "    {\n"
            "      \"end\" : 2,\n"
            "      \"start\" : 1.25,\n"
            "      \"text\" : \" Welt.\\n\"\n"
            "    }\n"
            "  ],\n"
            "  \"transcript\" : \"Hallo Welt.\"\n"
            "}\n");
  // The collector's segment lines and the progress lines may fall anywhere
  // between the handler's own.
  std::vector<std::string> handlerEvents;
  // Counted rather than placed, since only their number is fixed: one per result.
  int segmentLines = 0;
  for (const auto& event : logEvents(result)) {
    if (event == "transcribe.segment") {
      ++segmentLines;
    } else if (event != "transcribe.progress") {
      handlerEvents.push_back(event);
    }
  }
  EXPECT_EQ(segmentLines, 2);
  EXPECT_EQ(handlerEvents,
            (std::vector<std::string>{"transcribe.start", "transcribe.localeResolved", "transcribe.assetStatus",
                                      "transcribe.audioOpened", "transcribe.analyzeSequence.begin",
                                      "transcribe.analyzeSequence.end", "transcribe.finalized", "transcribe.done"}));
  json done = logEvent(result, "transcribe.done");
  EXPECT_EQ(done["segments"], 2);
  // 11 is the length of the trimmed transcript "Hallo Welt.", not of the raw segment texts.
  EXPECT_EQ(done["chars"], 11);
  // lastTime is the end of the last result, 2 s.
  EXPECT_EQ(logEvent(result, "transcribe.analyzeSequence.end")["lastTime"], 2);
}

json helloWorld() {
  json scenario = installedGerman();
  // One result spanning the whole 2 s, for tests where only the output's destination matters.
  scenario["analyzer"] = {{"results", {{{"text", " Hallo Welt."}, {"start", 0}, {"end", 2}, {"alternatives", 1}}}}};
  return scenario;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  // Reads the whole file as text. A file that cannot be opened reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --output FILE takes what standard output would have held, whole, in place of
// whatever FILE held; standard output stays empty.
TEST_F(Transcribe, OutputWritesTheResultIntoTheFile) {
  ToolRun toStdout = run(helloWorld(), {"--format", "txt"});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  // Prefilled with text longer than the result, so bytes left over from an in-place overwrite
  // would break the comparison.
  auto target = dir.write("out.txt", "old contents that are longer than the new\n");
  ToolRun toFile = run(helloWorld(), {"--format", "txt", "--output", target.string()});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(fileText(target), toStdout.out);

  auto document = dir.path() / "out.json";
  // The --output=FILE spelling. Without --format, the file holds the JSON document.
  ToolRun asJson = run(helloWorld(), {"--output=" + document.string()});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  EXPECT_EQ(asJson.out, "");
  EXPECT_EQ(nlohmann::json::parse(fileText(document))["transcript"], "Hallo Welt.");
  // The document ends with a newline after its closing brace, as in the pinned standard output.
  EXPECT_TRUE(fileText(document).ends_with("}\n"));
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// A failure writes its error document on standard output as always, and the
// file keeps what it held.
TEST_F(Transcribe, OutputIsUntouchedWhenTheTranscriptionFails) {
  auto target = dir.write("out.srt", "keep me\n");
  json failing = helloWorld();
  // Adding an analyzeError makes this otherwise good scenario fail during analysis.
  failing["analyzer"]["analyzeError"] = "decoder broke";
  ToolRun failed = run(failing, {"--format", "srt", "--output", target.string()});
  expectFailure(failed, "analyze-failed", "analyzeSequence\\/finalize threw", "decoder broke");
  EXPECT_EQ(fileText(target), "keep me\n");

  // A path under missing directories cannot be written, giving status 1 and the "output-failed"
  // code.
  ToolRun unwritable = run(helloWorld(), {"--output", (dir.path() / "no" / "such" / "dir.txt").string()});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(nlohmann::json::parse(unwritable.out)["error"], "output-failed");

  // Naming the input file as the output is a usage error, and the empty audio file stays empty.
  ToolRun itself = run(helloWorld(), {"--output", audio.string()});
  expectFailure(itself, "usage", "--output names the audio file itself");
  EXPECT_EQ(fileText(audio), "");
}

TEST_F(Transcribe, EmptyAudioWithoutResultsHasNoRealtimeFactor) {
  json scenario = installedGerman();
  // Zero frames and no results. Duration is 0, and with no audio time the realtime factor is left
  // out of the document and logged as -1, as is lastTime.
  scenario["files"]["a.wav"]["length"] = 0;
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  json document = json::parse(result.out);
  EXPECT_EQ(document["transcript"], "");
  EXPECT_EQ(document["segments"], json::array());
  EXPECT_EQ(document["duration"], 0);
  EXPECT_EQ(document["_alternativesCount"], 0);
  EXPECT_FALSE(document.contains("_realtimeFactor"));
  EXPECT_FALSE(document.contains("confidence"));
  EXPECT_EQ(logEvent(result, "transcribe.done")["realtimeFactor"], -1);
  EXPECT_EQ(logEvent(result, "transcribe.analyzeSequence.end")["lastTime"], -1);
}

TEST_F(Transcribe, NonFiniteTimesAreLoggedAsMinusOneAndStoredAsZero) {
  json scenario = installedGerman();
  // Null start and end stand in for non-finite times. The document stores 0 and the segment log
  // line stores -1.
  scenario["analyzer"] = {{"results", {{{"text", "e\xCC\x81t\xC3\xA9"}, {"start", nullptr}, {"end", nullptr}}}}};
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  json segment = json::parse(result.out)["segments"][0];
  EXPECT_EQ(segment["start"], 0);
  EXPECT_EQ(segment["end"], 0);
  json logged = logEvent(result, "transcribe.segment");
  EXPECT_EQ(logged["start"], -1);
  EXPECT_EQ(logged["end"], -1);
  EXPECT_EQ(logged["chars"], 3);  // e + combining accent is one character
}

TEST_F(Transcribe, ResultsStreamErrorKeepsWhatCameBefore) {
  json scenario = installedGerman();
  // One result arrives, then the result stream fails. The run still succeeds with that text and
  // logs the stream's error.
  scenario["analyzer"] = {{"results", {{{"text", "Hallo"}}}}, {"resultsError", "stream broke"}};
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out)["transcript"], "Hallo");
  EXPECT_EQ(logEvent(result, "transcribe.resultsStreamError")["error"], "stream broke");
}

TEST_F(Transcribe, AutoInstallRunsOnlyWhenNeeded) {
  struct Case {
    json patch;
    bool noRequest;
    bool autoInstalling, done;
    std::string statusBefore;
  };
  // Already installed needs no install. Not installed with a failing reserve still installs and
  // finishes. Not installed with no install request logs the start of the auto-install but no
  // "done" line.
  std::vector<Case> cases{
      {json::object(), false, false, false, "installed"},
      {{{"installedLocales", json::array()}, {"reserve", {{"error", "slots full"}}}}, false, true, true, "supported"},
      {{{"installedLocales", json::array()}}, true, true, false, "supported"},
  };
  for (const auto& c : cases) {
    json scenario = installedGerman();
    scenario.merge_patch(c.patch);
    // Set after the patch because merge_patch treats null as deleting a key, so the patch itself
    // cannot store a null here.
    if (c.noRequest) scenario["install"] = nullptr;
    ToolRun result = run(scenario, {"--auto-install"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(!logEvent(result, "transcribe.autoInstalling").is_null(), c.autoInstalling) << c.patch;
    EXPECT_EQ(!logEvent(result, "transcribe.autoInstall.done").is_null(), c.done) << c.patch;
    EXPECT_EQ(json::parse(result.out)["_assetStatusBefore"], c.statusBefore);
  }
}

// The "transcribe.progress" lines of a run, with the indexes of the analysis'
// begin and end lines around them.
struct ProgressLines {
  std::vector<json> lines;
  std::vector<std::size_t> at;
  // Indexes of the last begin and end lines. Each stays 0 when its line is missing.
  std::size_t begin = 0, end = 0;
};

ProgressLines progressLines(const ToolRun& run) {
  ProgressLines progress;
  std::vector<json> all = logLines(run);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]["event"] == "transcribe.progress") {
      progress.lines.push_back(all[i]);
      progress.at.push_back(i);
    }
    if (all[i]["event"] == "transcribe.analyzeSequence.begin") progress.begin = i;
    if (all[i]["event"] == "transcribe.analyzeSequence.end") progress.end = i;
  }
  return progress;
}

TEST_F(Transcribe, ProgressIsLoggedWhileTheFileIsAnalysedAndEndsAtTheWholeFile) {
  json scenario = installedGerman();
  // The analysis lasts 2 s, long enough for several lines 500 ms apart.
  scenario["analyzer"] = {{"results", {{{"text", "Hallo"}, {"delayMs", 2000}}}}};
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  ProgressLines progress = progressLines(result);
  // One at once, at least one periodic one, and the final count.
  ASSERT_GE(progress.lines.size(), 3u) << result.err;
  double previous = 0;
  for (std::size_t i = 0; i < progress.lines.size(); ++i) {
    const json& line = progress.lines[i];
    EXPECT_GT(progress.at[i], progress.begin);
    EXPECT_LT(progress.at[i], progress.end);
    // Each line has four fields. audioSec must be fraction × 2 because the file lasts 2 s; for
    // example, 0.5 gives 1 s.
    EXPECT_EQ(line.size(), 4u) << line;
    double fraction = line["fraction"];
    EXPECT_GE(fraction, previous) << line;
    EXPECT_LE(fraction, 1.0) << line;
    EXPECT_DOUBLE_EQ(line["audioSec"].get<double>(), fraction * 2) << line;
    previous = fraction;
  }
  EXPECT_EQ(progress.lines.back()["audioSec"], 2);
  EXPECT_EQ(progress.lines.back()["fraction"], 1);
  EXPECT_EQ(json::parse(result.out)["transcript"], "Hallo");
}

// The file is read at once, its results come over 1.8 s: progress follows
// the results, not the reading.
TEST_F(Transcribe, ProgressFollowsTheAudioWhoseResultsAreDelivered) {
  json scenario = installedGerman();
  // The results end at 0.5, 1.5 and 1.8 s and arrive 600 ms apart, 1.8 s in all.
  scenario["analyzer"] = {{"results",
                           {{{"text", " eins"}, {"start", 0.1}, {"end", 0.5}, {"delayMs", 600}},
                            {{"text", " zwei"}, {"start", 0.6}, {"end", 1.5}, {"delayMs", 600}},
                            {{"text", " drei"}, {"start", 1.6}, {"end", 1.8}, {"delayMs", 600}}}}};
  ToolRun result = run(scenario);
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<double> fractions;  // up to the end of the analysis
  for (const json& line : logLines(result)) {
    if (line["event"] == "transcribe.analyzeSequence.end") break;
    if (line["event"] == "transcribe.progress") fractions.push_back(line["fraction"]);
  }
  ASSERT_GE(fractions.size(), 3u) << result.err;
  EXPECT_EQ(fractions.front(), 0);
  EXPECT_EQ(fractions.back(), 1);
  // While results come in, the fraction is where the last one ends, of 2 s.
  const std::set<double> steps{0, 0.25, 0.75, 0.9, 1};
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    EXPECT_TRUE(steps.contains(fractions[i])) << fractions[i];
    if (i > 0) {
      EXPECT_GE(fractions[i], fractions[i - 1]);
    }
  }
  // At least two lines below 1 show that progress moved while results arrived instead of jumping
  // straight to the end.
  EXPECT_GE(std::count_if(fractions.begin(), fractions.end(), [](double f) { return f < 1; }), 2);
}

TEST_F(Transcribe, ProgressOfAFailedAnalysisStopsBeforeTheFailure) {
  json scenario = installedGerman();
  // The analysis fails after a result delayed 700 ms. Progress was already logged by then, and its
  // first line still comes after the begin line.
  scenario["analyzer"] = {{"results", {{{"text", "Hallo"}, {"delayMs", 700}}}}, {"analyzeError", "decoder broke"}};
  ToolRun result = run(scenario);
  expectFailure(result, "analyze-failed", "analyzeSequence\\/finalize threw", "decoder broke");
  ProgressLines progress = progressLines(result);
  ASSERT_FALSE(progress.lines.empty());
  EXPECT_GT(progress.at.front(), progress.begin);
}

// Two thousand segment lines, several times what a pipe holds,
// to a parent that reads standard error only after the exit.
TEST_F(Transcribe, AnUnreadStderrDoesNotHoldUpTheDocument) {
  json scenario = installedGerman();
  // 16000 × 600 frames is 600 s of audio. The 2000 one-character results produce 2000 segment
  // lines on standard error, and the last result comes 1.2 s later.
  scenario["files"]["a.wav"]["length"] = 16000 * 600;
  json results = json::array();
  for (int i = 0; i < 2000; ++i) results.push_back({{"text", "a"}});
  results.push_back({{"text", " Ende"}, {"delayMs", 1200}});
  scenario["analyzer"] = {{"results", results}};
  ToolOptions options;
  // With this option, runTool reads standard error only after the child exits. The 30 s limit
  // stops a blocked child from hanging the test.
  options.stderrUnread = true;
  options.timeoutSeconds = 30;
  ToolRun result = runScripted({"transcribe", audio.string()}, scenario.dump(), options);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(json::parse(result.out)["segments"].size(), 2001u);
  // Every line that reached standard error must be a whole JSON object, none cut off.
  for (const auto& line : lines(result.err)) {
    EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << "not a whole log line: " << line;
  }
}

TEST_F(Transcribe, LocaleFlagAndAudioFormatFollowTheRequest) {
  json scenario = installedGerman();
  scenario["installedLocales"] = {"en_US"};
  scenario["files"]["a.wav"] = {{"sampleRate", 44100}, {"channels", 2}, {"length", 44100}};
  // The mixed-case "EN_us" is kept as requested and resolved to the installed en_US. The format
  // reflects 44100 Hz and two channels.
  ToolRun result = run(scenario, {"--locale", "EN_us"});
  ASSERT_EQ(result.status, 0) << result.err;
  json document = json::parse(result.out);
  EXPECT_EQ(document["_localeRequested"], "EN_us");
  EXPECT_EQ(document["_localeUsed"], "en_US");
  EXPECT_EQ(document["_audioFormat"], "44100Hz ch=2 1");
}

}  // namespace
}  // namespace tolva::test
