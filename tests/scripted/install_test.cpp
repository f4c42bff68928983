// install through the test executable: failures, the document, the sampler.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/documents.hpp"
#include "support/temp_dir.hpp"

namespace tolva::test {
namespace {

using nlohmann::json;

// A scenario where German and US English are supported and an install finishes after 0 ms. Tests
// copy it and patch single fields for each case.
json germanSupported() { return {{"supportedLocales", {"de_DE", "en_US"}}, {"install", {{"durationMs", 0}}}}; }

// Always passes --locale, so runs made through this helper never take the default-locale path that
// logs "locale.hint".
ToolRun install(const json& scenario, const std::string& locale = "de-DE") {
  return runScripted({"install", "--locale", locale}, scenario.dump());
}

// Indices of the first log lines with these events, in the order given.
bool loggedInOrder(const ToolRun& run, const std::vector<std::string>& events) {
  auto logged = logEvents(run);
  auto at = logged.begin();
  for (const auto& event : events) {
    // Each search starts where the previous event was found, so the events must appear in the
    // given order, with any other lines between them.
    at = std::find(at, logged.end(), event);
    if (at == logged.end()) return false;
  }
  return true;
}

// The document is the contract's, with no detail; the hint goes to the log.
TEST(Install, AnUnsupportedDefaultLocaleSaysItWasTheDefaultInTheLog) {
  json englishOnly = {{"supportedLocales", {"en_US"}}, {"installedLocales", {"en_US"}}};
  // Without --locale the tool falls back to de-DE and logs a hint listing what is installed. The
  // next run asks for de-DE explicitly and fails with the same document, but logs no hint.
  ToolRun defaulted = runScripted({"install"}, englishOnly.dump());
  expectFailure(defaulted, "unsupported-locale", "SpeechTranscriber does not support locale de-DE");
  json hint = logEvent(defaulted, "locale.hint");
  EXPECT_EQ(hint["defaultLocale"], "de-DE");
  EXPECT_EQ(hint["installed"], json::array({"en_US"}));

  ToolRun chosen = runScripted({"install", "--locale", "de-DE"}, englishOnly.dump());
  expectFailure(chosen, "unsupported-locale", "SpeechTranscriber does not support locale de-DE");
  EXPECT_TRUE(logEvent(chosen, "locale.hint").is_null());
}

// TOLVA_SPEECH_LOCALE, else the config file's key, else de-DE; --locale wins.
TEST(Install, TheUsersDefaultLocaleComesFromTheEnvironmentOrTheConfigFile) {
  TempDir config;
  std::filesystem::create_directories(config.path() / "tolva-speech");
  // The file has a comment line and spaces around '=', so reading fr-FR here also requires
  // comments to be skipped and the key and value to be trimmed.
  config.write("tolva-speech/config", "# mine\nTOLVA_SPEECH_LOCALE = fr-FR\n");
  // "install": null means no download is requested, so each case succeeds and only the chosen
  // locale is checked.
  const std::string scenario = R"({"supportedLocales": ["de_DE", "en_US", "fr_FR", "it_IT"], "install": null})";
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string locale;
  };
  // The cases, in order: nothing set gives de-DE; the variable beats the default; the config file
  // beats the default; the variable beats the config file; --locale beats the variable.
  for (const Case& c :
       {Case{{}, {"install"}, "de-DE"}, Case{{{"TOLVA_SPEECH_LOCALE", "en-US"}}, {"install"}, "en-US"},
        Case{{{"XDG_CONFIG_HOME", config.path().string()}}, {"install"}, "fr-FR"},
        Case{{{"XDG_CONFIG_HOME", config.path().string()}, {"TOLVA_SPEECH_LOCALE", "en-US"}}, {"install"}, "en-US"},
        Case{{{"TOLVA_SPEECH_LOCALE", "en-US"}}, {"install", "--locale", "it-IT"}, "it-IT"}}) {
    ToolOptions options;
    options.env = c.env;
    ToolRun run = runScripted(c.args, scenario, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["locale"], c.locale) << testing::PrintToString(c.env);
  }
}

TEST(Install, FailuresEndInTheirErrorDocuments) {
  json full = germanSupported();
  // Five other locales fill every slot, which matches the maximum of 5, so de_DE cannot be
  // reserved.
  full["reservedLocales"] = {"fr_FR", "it_IT", "es_ES", "pt_PT", "nl_NL"};
  expectFailure(install(germanSupported(), "xx-XX"), "unsupported-locale",
                "SpeechTranscriber does not support locale xx-XX");
  ToolRun fullRun = install(full);
  expectFailure(fullRun, "locale-reservation-full", "no free AssetInventory reservation slot for de_DE",
                "reserved=5 maximum=5");
  // With a single event, this checks that no "install.reserved" line was logged at all, because a
  // full inventory fails before reserving.
  EXPECT_FALSE(loggedInOrder(fullRun, {"install.reserved"}));

  json reserveThrows = germanSupported();
  reserveThrows["reserve"] = {{"error", "inventory locked"}};
  ToolRun reserveRun = install(reserveThrows);
  expectFailure(reserveRun, "reserve-failed", "AssetInventory.reserve threw", "inventory locked");
  EXPECT_EQ(logEvent(reserveRun, "install.reserveFailed")["error"], "inventory locked");

  // A throw while creating the request and a throw while downloading end with the same code and
  // message, with the thrown text as the detail and in the log.
  for (const char* key : {"requestError", "downloadError"}) {
    json installThrows = germanSupported();
    installThrows["install"][key] = "network down";
    ToolRun run = install(installThrows);
    expectFailure(run, "install-failed", "downloadAndInstall threw", "network down");
    EXPECT_EQ(logEvent(run, "install.failed")["error"], "network down");
  }
}

TEST(Install, FullSlotsDoNotStopAReservedOrInstalledLocale) {
  json reserved = germanSupported();
  // DE-de fills the fifth slot and is expected to count as de_DE despite its case and separator,
  // so the full list does not block it.
  reserved["reservedLocales"] = {"fr_FR", "it_IT", "es_ES", "pt_PT", "DE-de"};
  reserved["reserve"] = {{"result", false}};
  json installed = germanSupported();
  installed["reservedLocales"] = {"fr_FR", "it_IT", "es_ES", "pt_PT", "nl_NL"};
  installed["installedLocales"] = {"de_DE"};
  installed["reserve"] = {{"result", true}};
  // In both cases, the reserved flag that is logged and returned is whatever the scenario's
  // reserve call returns.
  for (const json& scenario : {reserved, installed}) {
    ToolRun run = install(scenario);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(logEvent(run, "install.reserved")["value"], scenario["reserve"]["result"]);
    EXPECT_EQ(json::parse(run.out)["reserved"], scenario["reserve"]["result"]);
  }
}

TEST(Install, DocumentWithoutInstallationRequestIsPinned) {
  json scenario = germanSupported();
  scenario["install"] = nullptr;
  scenario["reservedLocales"] = {"en_US"};
  // The lower-case locale is echoed as given and resolved to de_DE. reservedCount 2 is en_US plus
  // the new de_DE reservation.
  ToolRun run = install(scenario, "de-de");
  ASSERT_EQ(run.status, 0) << run.err;
  // elapsedMs depends on timing, so it is zeroed before the whole text is compared, key order and
  // spacing included.
  EXPECT_EQ(withZeroedNumbers(run.out, {"elapsedMs"}),
            "{\n"
            "  \"elapsedMs\" : 0,\n"
            "  \"installRequested\" : false,\n"
            "  \"locale\" : \"de-de\",\n"
            "  \"maximumReservedLocales\" : 5,\n"
            "  \"progressSamples\" : [],\n"
            "  \"reserved\" : true,\n"
            "  \"reservedCount\" : 2,\n"
            "  \"resolvedLocale\" : \"de_DE\",\n"
            "  \"statusAfter\" : \"supported\",\n"
            "  \"statusBefore\" : \"supported\"\n"
            "}\n");
  EXPECT_EQ(logEvents(run),
            (std::vector<std::string>{"install.start", "install.resolved", "install.statusBefore", "install.reserved",
                                      "install.noRequestNeeded", "install.statusAfter", "install.reservedAfter"}));
  EXPECT_EQ(logEvent(run, "install.noRequestNeeded")["reason"],
            "assetInstallationRequest returned nil (already installed or nothing to do)");
}

// The samples and the log times of the "install.progress" lines of a run.
struct Sampled {
  std::vector<std::string> samples;
  std::vector<double> times;
  // Log time of "install.requestCreated", which the first sample is measured from. It stays 0 if
  // that line is missing.
  double requestTime = 0;
};

// Runs an install with the given progress script and duration, then collects the document's
// samples and the log times. Every run must succeed and end with statusAfter "installed".
Sampled sampledInstall(const json& progress, int durationMs) {
  json scenario = germanSupported();
  scenario["install"] = {{"progress", progress}, {"durationMs", durationMs}};
  ToolRun run = install(scenario);
  EXPECT_EQ(run.status, 0) << run.err;
  Sampled sampled;
  json document = json::parse(run.out);
  for (const auto& sample : document["progressSamples"]) sampled.samples.push_back(sample);
  for (const auto& line : logLines(run)) {
    if (line["event"] == "install.progress") sampled.times.push_back(std::stod(line["t"].get<std::string>()));
    if (line["event"] == "install.requestCreated") sampled.requestTime = std::stod(line["t"].get<std::string>());
  }
  EXPECT_EQ(document["statusAfter"], "installed");
  return sampled;
}

TEST(InstallSampler, SamplesAtOnceThenEvery500Ms) {
  // The fraction is 0.1 from 0 ms, 0.5 from 750 ms and 0.9 from 1750 ms, and the install ends at
  // 2250 ms. Samples every 500 ms therefore start at 0.100 and end at 0.900.
  Sampled sampled = sampledInstall({{{"atMs", 0}, {"fraction", 0.1}, {"completed", 1}, {"total", 10}},
                                    {{"atMs", 750}, {"fraction", 0.5}, {"completed", 5}, {"total", 10}},
                                    {{"atMs", 1750}, {"fraction", 0.9}, {"completed", 9}, {"total", 10}}},
                                   2250);
  ASSERT_GE(sampled.samples.size(), 3u);
  EXPECT_EQ(sampled.samples.front(), "0.100");
  EXPECT_EQ(sampled.samples.back(), "0.900");
  // The first sample must follow the request within 250 ms.
  EXPECT_LT(sampled.times.front() - sampled.requestTime, 0.25);
  for (std::size_t i = 1; i < sampled.times.size(); ++i) {
    double gap = sampled.times[i] - sampled.times[i - 1];
    EXPECT_GE(gap, 0.499);
    EXPECT_LT(gap, 1.0) << "a loaded machine stretches the rhythm, but not this much";
  }
}

TEST(InstallSampler, ExactlyOneStopsWithoutCancelButRoundedOneDoesNot) {
  // Reaching exactly 1.0 at 750 ms ends sampling, so "1.000" appears once and last, however long
  // the install still runs.
  Sampled exact = sampledInstall({{{"atMs", 0}, {"fraction", 0.2}}, {{"atMs", 750}, {"fraction", 1.0}}}, 2600);
  ASSERT_FALSE(exact.samples.empty());
  EXPECT_EQ(exact.samples.back(), "1.000");
  EXPECT_EQ(std::count(exact.samples.begin(), exact.samples.end(), "1.000"), 1);

  // 0.9996 prints as "1.000" with three decimals but is not 1. Sampling therefore goes on over the
  // remaining 1850 ms and repeats it.
  Sampled rounded = sampledInstall({{{"atMs", 0}, {"fraction", 0.2}}, {{"atMs", 750}, {"fraction", 0.9996}}}, 2600);
  EXPECT_GE(std::count(rounded.samples.begin(), rounded.samples.end(), "1.000"), 2);
}

}  // namespace
}  // namespace tolva::test
