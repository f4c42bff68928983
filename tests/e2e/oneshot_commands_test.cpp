// The one-shot commands of the shipped binary on a fresh model store.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/model_store_test_support.hpp"
#include "support/documents.hpp"
#include "support/listen_process.hpp"

namespace tolva::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace tolva::store::test;

// A plain PCM WAV file, so commands on it work without the FFmpeg module.
const std::string clip = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

class OneShotCommands : public StoreTest {
 protected:
  // Runs the shipped binary with default tool options, so it uses the test's prepared store
  // environment.
  ToolRun tool(const std::vector<std::string>& args) { return runTool(TOLVA_BINARY, args); }

  // A locale served over loopback HTTP: the system English model repackaged.
  std::string serveEnglishAs(const std::string& locale, const std::string& sha256Override = "") {
    fs::path archive = temp.path() / "www" / "model.tar.gz";
    fs::create_directories(archive.parent_path());
    // The archive holds model/acoustic/ with every file of the system en-us model, plus
    // model/lm.bin and model/dict.
    std::vector<ArchiveItem> items{ArchiveItem::directory("model/"), ArchiveItem::directory("model/acoustic/")};
    for (const auto& file : fs::directory_iterator(systemModelDir / "en-us")) {
      items.push_back(ArchiveItem::file("model/acoustic/" + file.path().filename().string(), readFile(file.path())));
    }
    items.push_back(ArchiveItem::file("model/lm.bin", readFile(systemModelDir / "en-us.lm.bin")));
    items.push_back(ArchiveItem::file("model/dict", readFile(systemModelDir / "cmudict-en-us.dict")));
    writeTarArchive(archive, items);
    // The server serves the archive's directory, so the archive's URL is its file name.
    server = std::make_unique<LoopbackHttpServer>(archive.parent_path(), temp.path() / "http.log");
    // A non-empty override is written into the catalog in place of the real digest, so the
    // download then fails its checksum.
    std::string sha = sha256Override.empty() ? sha256Of(archive) : sha256Override;
    // The catalog entry carries the locale, the archive's URL, its byte size and the digest.
    writeCatalog("test.json", modelCatalogEntry(locale, server->url("model.tar.gz"),
                                                static_cast<std::int64_t>(fs::file_size(archive)), sha));
    return sha;
  }

  std::unique_ptr<LoopbackHttpServer> server;
};

TEST_F(OneShotCommands, SystemEnglishProbesInstallsAndReleases) {
  ToolRun probe = tool({"probe"});
  ASSERT_EQ(probe.status, 0) << probe.err;
  json document = json::parse(probe.out);
  // The probe document must have exactly 14 keys, so any added or removed field fails here.
  EXPECT_EQ(document.size(), 14u);
  // Locales are given as "en-US" but reported as "en_US".
  EXPECT_EQ(document["supportedLocales"], json({"en_US"}));
  EXPECT_EQ(document["installedLocales"], json({"en_US"}));
  EXPECT_EQ(document["assetStatusForEN"], "installed");

  ToolRun install = tool({"install", "--locale", "en-US"});
  ASSERT_EQ(install.status, 0) << install.err;
  document = json::parse(install.out);
  // No install is requested because the system model is already present. The command only takes a
  // reservation.
  EXPECT_EQ(document["installRequested"], false);
  EXPECT_EQ(document["reserved"], true);
  EXPECT_EQ(document["reservedCount"], 1);
  EXPECT_EQ(document["statusAfter"], "installed");

  ToolRun release = tool({"release", "--locale", "en-US"});
  ASSERT_EQ(release.status, 0) << release.err;
  EXPECT_EQ(json::parse(release.out)["released"], true);
  EXPECT_EQ(json::parse(release.out)["reservedAfter"], json::array());

  // Releasing twice fails: the first release left no reservation, and the count 0 and limit 5
  // appear in the failure text.
  expectFailure(tool({"release", "--locale", "en-US"}), "locale-not-reserved",
                "en_US holds no reservation on this machine", "reserved=0 maximum=5");
  EXPECT_TRUE(lines(probe.err).size() >= 4u);
}

TEST_F(OneShotCommands, CatalogLocaleInstallsOverHttpAndTranscribes) {
  serveEnglishAs("en-GB");
  ASSERT_TRUE(server->running());
  ToolRun install = tool({"install", "--locale", "en-GB"});
  ASSERT_EQ(install.status, 0) << install.err;
  json document = json::parse(install.out);
  EXPECT_EQ(document["installRequested"], true);
  EXPECT_EQ(document["statusBefore"], "supported");
  EXPECT_EQ(document["statusAfter"], "installed");
  EXPECT_FALSE(document["progressSamples"].empty());
  // The download path is shown by its completion event in the tool's log.
  EXPECT_FALSE(logEvent(install, "install.downloadAndInstall.done").is_null());

  ToolRun transcribe = tool({"transcribe", clip, "--locale", "en-GB"});
  ASSERT_EQ(transcribe.status, 0) << transcribe.err;
  json transcript = json::parse(transcribe.out);
  // The transcript comes from the catalog-installed model, named "en_GB", not from the system
  // English model.
  EXPECT_EQ(transcript["_localeUsed"], "en_GB");
  EXPECT_NE(transcript["transcript"].get<std::string>().find("young man"), std::string::npos) << transcribe.out;
}

TEST_F(OneShotCommands, WrongChecksumFailsTheInstallAndLeavesTheStore) {
  serveEnglishAs("en-GB", std::string(64, '0'));
  // The store is listed before and after the failed install, so nothing half-installed can hide.
  auto before = storeContents();
  ToolRun install = tool({"install", "--locale", "en-GB"});
  EXPECT_EQ(install.status, 1);
  json document = json::parse(install.out);
  EXPECT_EQ(document["error"], "install-failed");
  EXPECT_NE(document["detail"].get<std::string>().find("checksum mismatch"), std::string::npos);
  auto after = storeContents();
  // No store path may start with "models" after the failure.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& p) { return p.starts_with("models"); }), 0);
}

// FFmpeg, PulseAudio and the download libraries are modules loaded on first
// use: a command that does not need one never loads it, and a binary
// installed without them says which one is missing instead of crashing.
TEST_F(OneShotCommands, OnlyWhatNeedsAModuleLoadsIt) {
  // A copy of the binary with no modules beside it, so any module load fails.
  fs::path lone = temp.path() / "bin" / "tolva-speech";
  fs::create_directories(lone.parent_path());
  fs::copy_file(TOLVA_BINARY, lone);
  // A served catalog lets the en-GB install reach the download step, which needs the archive
  // module.
  serveEnglishAs("en-GB");

  // A plain PCM WAV file is read without FFmpeg.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"probe", "--locale", "en-US"},
                                               {"install", "--locale", "en-US"},
                                               {"release", "--locale", "en-US"},
                                               {"transcribe", clip, "--locale", "en-US"}}) {
    // Each command is expected to finish with status 0 even though no module can be loaded.
    ToolRun run = runTool(lone.string(), args);
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.out << run.err;
  }
  fs::path flac = temp.path() / "clip.flac";
  ASSERT_EQ(runTool("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", clip, flac.string()}).status, 0);
  struct Case {
    std::vector<std::string> args;
    const char* error;
    const char* module;
  };
  // Each failing command must name the module it tried to load in its error detail.
  for (const Case& c :
       {Case{{"transcribe", flac.string(), "--locale", "en-US"}, "audio-open-failed", "tolva-speech-ffmpeg.so"},
        Case{{"install", "--locale", "en-GB"}, "install-failed", "tolva-speech-archive.so"}}) {
    ToolRun run = runTool(lone.string(), c.args);
    EXPECT_EQ(run.status, 1);
    json document = json::parse(run.out);
    EXPECT_EQ(document["error"], c.error);
    EXPECT_NE(document["detail"].get<std::string>().find(std::string(c.module) + " could not be loaded"),
              std::string::npos)
        << run.out;
  }

  // A session without "replay" captures live audio, which needs the PulseAudio module. The session
  // fails, but the process quits with status 0.
  ListenProcess listen(lone.string(), {});
  listen.send(R"({"cmd":"start","locale":"en-US"})");
  json failed = listen.awaitEvent("error", 60s);
  ASSERT_TRUE(failed.is_object());
  EXPECT_EQ(failed.value("code", ""), "session-failed");
  EXPECT_NE(failed.value("message", "").find("tolva-speech-pulse.so could not be loaded"), std::string::npos) << failed;
  listen.send(R"({"cmd":"quit"})");
  EXPECT_EQ(listen.waitExit(), 0);
}

// An installed tree keeps the module in <libdir>/tolva-speech/, found from the
// binary's real path: through a symlink elsewhere on the PATH as well.
TEST_F(OneShotCommands, AnInstalledTreeFindsItsModule) {
  fs::path binary = temp.path() / "tree" / "bin" / "tolva-speech";
  // The module directory is found relative to the binary, then normalized so that ".." parts
  // resolve.
  fs::path moduleDir = (binary.parent_path() / TOLVA_MODULE_DIR_FROM_BINARY).lexically_normal();
  fs::create_directories(binary.parent_path());
  fs::create_directories(moduleDir);
  fs::copy_file(TOLVA_BINARY, binary);
  fs::copy_file(TOLVA_FFMPEG_MODULE, moduleDir / fs::path(TOLVA_FFMPEG_MODULE).filename());
  fs::path link = temp.path() / "elsewhere" / "tolva-speech";
  fs::create_directories(link.parent_path());
  // The symlink is elsewhere, so only resolving the binary's real path leads to the module.
  fs::create_symlink(binary, link);
  // Short audio: what matters is that it opens, not what it says.
  fs::path audio = temp.path() / "short.ogg";
  // sox writes half a second of 440 Hz at 22050 Hz stereo. Ogg needs FFmpeg to open.
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 " + audio.string() + " synth 0.5 sine 440").c_str()), 0);

  for (const fs::path& run : {binary, link}) {
    ToolRun transcribe = runTool(run.string(), {"transcribe", audio.string(), "--locale", "en-US"});
    ASSERT_EQ(transcribe.status, 0) << run << "\n" << transcribe.out << transcribe.err;
    // The reported format is the file's own rate and channel count, which shows FFmpeg opened it
    // through both paths.
    EXPECT_EQ(json::parse(transcribe.out)["_audioFormat"], "22050Hz ch=2 1") << run;
  }
}

}  // namespace
}  // namespace tolva::test
