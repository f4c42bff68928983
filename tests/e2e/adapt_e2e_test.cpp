// Speaker profiles on the real engine and sphinxtrain: adapt builds one from
// a directory of recordings and uses what it can, transcribe decodes with it,
// profiles lists and removes it; bad input gives its error document and
// leaves the store without a profile; a SIGKILL mid-adapt leaves no profile
// and no sphinxtrain program behind, and the next command cleans up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/documents.hpp"
#include "support/listen_process.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

// posix_spawn below takes an explicit environment, built from this process's own.
extern char** environ;

namespace tolva::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each sentence is both what espeak-ng says and its transcript, so these six are the recordings
// expected to align.
const std::vector<std::string> enrollmentSentences = {
    "Please remember to pick up milk and bread on your way home.",
    "The meeting has been moved to the small room upstairs.",
    "Could you send me the report by Friday afternoon?",
    "We walked along the river until the sun went down.",
    "My brother bought a new bicycle last summer.",
    "The children were playing in the garden all morning.",
};

class AdaptE2e : public testing::Test {
 protected:
  fs::path recordings() const { return dir.path() / "recordings"; }
  // The tool gets dir/data as XDG_DATA_HOME, so its store lands inside the temporary directory.
  fs::path store() const { return dir.path() / "data" / "tolva-speech"; }

  // A sentence spoken by espeak-ng, with its transcript beside it.
  void speak(const std::string& name, const std::string& sentence, const std::string& transcript) {
    fs::create_directories(recordings());
    std::ofstream(recordings() / (name + ".txt")) << transcript << "\n";
    std::string command = "espeak-ng -w '" + (recordings() / (name + ".wav")).string() + "' '" + sentence + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void speakEnrollment() {
    for (std::size_t i = 0; i < enrollmentSentences.size(); ++i) {
      speak("s" + std::to_string(i), enrollmentSentences[i], enrollmentSentences[i]);
    }
  }

  ToolRun tool(const std::vector<std::string>& args) {
    ToolOptions options;
    // Every run gets the same data home, so adapt, profiles and transcribe all see one store.
    options.env["XDG_DATA_HOME"] = (dir.path() / "data").string();
    return runTool(TOLVA_BINARY, args, options);
  }

  // Sorted, so two listings compare equal; the error_code overload makes a missing directory an
  // empty list instead of an exception, which the staging checks rely on.
  std::vector<std::string> entries(const fs::path& path) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
};

// Besides the six good sentences, each added file is built to fail one check: a word outside the
// dictionary, a one-word recording with a long transcript, text posing as a WAV, a WAV with no
// .txt, and a 61 s tone against a 60 s limit.
TEST_F(AdaptE2e, AdaptsFromWhatItCanUseAndTranscribeListAndRemoveUseTheProfile) {
  speakEnrollment();
  speak("unknown", "The zorblax was late.", "The zorblax was late.");
  speak("misread", "Yes.", "the cat sat on the mat while the dog ate the whole dinner and then slept for many hours");
  std::ofstream(recordings() / "corrupt.wav") << "RIFF this is no audio at all";
  std::ofstream(recordings() / "corrupt.txt") << "no audio\n";
  fs::copy_file(recordings() / "s0.wav", recordings() / "untranscribed.wav");
  std::string longCommand = "sox -n -r 16000 -c 1 '" + (recordings() / "long.wav").string() + "' synth 61 sine 300";
  ASSERT_EQ(std::system(longCommand.c_str()), 0);
  std::ofstream(recordings() / "long.txt") << "a long tone\n";
  // Snapshot used to show that adapt writes nothing beside the recordings.
  std::vector<std::string> before = entries(recordings());

  ToolRun run = tool({"adapt", recordings().string(), "--profile", "me.home_1"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  json document = json::parse(run.out);
  EXPECT_EQ(document["profile"], "me.home_1");
  EXPECT_EQ(document["locale"], "en-US");
  EXPECT_EQ(document["method"], "map");
  std::map<std::string, std::string> rejected;
  for (const json& item : document["rejected"]) rejected[item["file"]] = item["reason"];
  const std::map<std::string, std::string> expected = {
      {"corrupt.wav", "the audio cannot be decoded"},
      {"long.wav", "the audio is longer than 60 s"},
      {"misread.wav", "the audio does not align with its transcript"},
      {"unknown.wav", "the word \"zorblax\" is not in the dictionary"},
      {"untranscribed.wav", "no transcript (untranscribed.txt)"},
  };
  for (const auto& [file, reason] : expected) {
    // Only a prefix is checked, so a reason may go on with more detail.
    EXPECT_TRUE(rejected[file].starts_with(reason)) << file << ": " << rejected[file];
    // Erasing the expected ones leaves only rejections of good enrollment sentences.
    rejected.erase(file);
  }
  // espeak-ng's voice is far from the model's speakers: bw may give up on a
  // few of the good sentences too, and then says so; the rest make the
  // profile.
  for (const auto& [file, reason] : rejected) EXPECT_EQ(reason, "the audio does not align with its transcript");
  // Every enrollment sentence is either used or rejected: with six sentences, four utterances mean
  // exactly two leftover rejections.
  EXPECT_EQ(document["utterances"].get<std::size_t>() + rejected.size(), enrollmentSentences.size());
  EXPECT_GE(document["utterances"], 1);
  // The total duration must average more than one second per utterance.
  EXPECT_GT(document["seconds"].get<double>(), document["utterances"].get<double>());
  EXPECT_FALSE(logEvent(run, "adapt.tool").is_null());
  EXPECT_EQ(entries(recordings()), before) << "nothing is written beside the recordings";
  // A finished profile holds exactly these three files, and staging is emptied.
  EXPECT_EQ(entries(store() / "profiles" / "me.home_1"),
            (std::vector<std::string>{"manifest.json", "means", "variances"}));
  EXPECT_TRUE(entries(store() / "profiles" / ".staging").empty());

  json listed = json::parse(tool({"profiles"}).out);
  ASSERT_EQ(listed["profiles"].size(), 1u) << listed;
  json profile = listed["profiles"][0];
  EXPECT_EQ(profile["name"], "me.home_1");
  EXPECT_EQ(profile["utterances"], document["utterances"]);
  EXPECT_EQ(profile["seconds"], document["seconds"]);
  EXPECT_EQ(profile["method"], "map");
  // Only the timestamp's length is compared, against a sample of the expected fixed-width UTC
  // form.
  EXPECT_EQ(profile["created"].get<std::string>().size(), std::string("2026-12-13T06:11:08Z").size());

  ToolRun adapted =
      tool({"transcribe", (recordings() / "s1.wav").string(), "--locale", "en-US", "--profile", "me.home_1"});
  ASSERT_EQ(adapted.status, 0) << adapted.out << adapted.err;
  EXPECT_FALSE(json::parse(adapted.out)["transcript"].get<std::string>().empty());

  json removed = json::parse(tool({"profiles", "--remove", "me.home_1"}).out);
  EXPECT_EQ(removed, json({{"profile", "me.home_1"}, {"removed", true}}));
  EXPECT_EQ(json::parse(tool({"profiles"}).out), json({{"profiles", json::array()}}));
  // A second removal finds nothing and reports an unknown profile.
  EXPECT_EQ(json::parse(tool({"profiles", "--remove", "me.home_1"}).out)["error"], "unknown-profile");
}

TEST_F(AdaptE2e, AProfileOfAnotherModelOrNoneIsRefusedByName) {
  speakEnrollment();
  ASSERT_EQ(tool({"adapt", recordings().string(), "--profile", "mine"}).status, 0);
  fs::path manifest = store() / "profiles" / "mine" / "manifest.json";
  json changed = json::parse(std::ifstream(manifest));
  // Rewriting the model field makes the stored profile claim another model.
  changed["model"] = "0000000000000000";
  std::ofstream(manifest) << changed.dump();
  struct Case {
    std::string profile;
    std::string error;
  };
  // A mismatching profile and a missing one fail with different codes, but both messages name the
  // profile.
  for (const Case& c : {Case{"mine", "profile-model-mismatch"}, Case{"nobody", "unknown-profile"}}) {
    ToolRun run = tool({"transcribe", (recordings() / "s1.wav").string(), "--locale", "en-US", "--profile", c.profile});
    EXPECT_EQ(run.status, 1);
    json document = json::parse(run.out);
    EXPECT_EQ(document["error"], c.error) << run.out;
    EXPECT_NE(document["message"].get<std::string>().find(c.profile), std::string::npos) << run.out;
  }
}

TEST_F(AdaptE2e, ListenDecodesWithAProfileAndRefusesAnUnknownOneByName) {
  speakEnrollment();
  ASSERT_EQ(tool({"adapt", recordings().string(), "--profile", "mine"}).status, 0);
  ListenProcess listen(TOLVA_BINARY, {{"XDG_DATA_HOME", (dir.path() / "data").string()}});
  listen.awaitEvent("ready");
  // An unknown profile is refused with an error event rather than a session.
  listen.send(R"({"cmd":"start","locale":"en-US","profile":"nobody"})");
  json refused = listen.awaitEvent("error");
  EXPECT_EQ(refused.value("code", ""), "unknown-profile");
  EXPECT_NE(refused.value("message", "").find("nobody"), std::string::npos) << refused;
  // Replays a recording; the session is expected to be numbered 1, so the refused start above took
  // no number.
  json start = {{"cmd", "start"},
                {"locale", "en-US"},
                {"profile", "mine"},
                {"replay", (recordings() / "s1.wav").string()},
                {"chunkMs", 0}};
  listen.send(start.dump());
  EXPECT_EQ(listen.awaitEvent("session-started").value("session", -1), 1);
  // Decoding the replay may take a while, hence the longer wait.
  json ended = listen.awaitEvent("session-ended", std::chrono::seconds(60));
  EXPECT_FALSE(ended.contains("failed")) << ended;
  EXPECT_FALSE(listen.sessionEvents(1, "final").empty());
  listen.send(R"({"cmd":"quit"})");
  EXPECT_EQ(listen.waitExit(), 0);
}

TEST_F(AdaptE2e, ALinkWhereAProfileBelongsIsNeverFollowed) {
  speakEnrollment();
  ASSERT_EQ(tool({"adapt", recordings().string(), "--profile", "real"}).status, 0);
  // Copies a real profile outside the store, renames it in its manifest, and links it into the
  // profiles directory under that name.
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::copy(store() / "profiles" / "real", elsewhere);
  json manifest = json::parse(std::ifstream(elsewhere / "manifest.json"));
  manifest["name"] = "linked";
  std::ofstream(elsewhere / "manifest.json") << manifest.dump();
  fs::create_directory_symlink(elsewhere, store() / "profiles" / "linked");
  std::vector<std::string> before = entries(elsewhere);

  // Listing, transcribing and removing all treat the link as absent.
  json listed = json::parse(tool({"profiles"}).out);
  ASSERT_EQ(listed["profiles"].size(), 1u) << listed;
  EXPECT_EQ(listed["profiles"][0]["name"], "real");
  ToolRun run = tool({"transcribe", (recordings() / "s1.wav").string(), "--locale", "en-US", "--profile", "linked"});
  EXPECT_EQ(json::parse(run.out)["error"], "unknown-profile") << run.out;
  EXPECT_EQ(json::parse(tool({"profiles", "--remove", "linked"}).out)["error"], "unknown-profile");
  // Removal must not have reached through the link into the copy.
  EXPECT_EQ(entries(elsewhere), before) << "the link's target is left alone";
}

TEST_F(AdaptE2e, BadInputGivesItsErrorAndNoProfile) {
  fs::create_directories(dir.path() / "empty");
  speak("s0", enrollmentSentences[0], enrollmentSentences[0]);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Bad names include a parent-directory path and a leading dot; omitting --profile is a usage
  // error.
  const Case cases[] = {
      {{"adapt", (dir.path() / "empty").string(), "--profile", "a"}, "no-usable-utterance"},
      {{"adapt", recordings().string(), "--profile", "../x"}, "bad-profile-name"},
      {{"adapt", recordings().string(), "--profile", ".hidden"}, "bad-profile-name"},
      {{"adapt", (dir.path() / "missing").string(), "--profile", "a"}, "no-such-directory"},
      {{"adapt", recordings().string(), "--profile", "a", "--locale", "xx-XX"}, "unsupported-locale"},
      {{"adapt", recordings().string()}, "usage"},
      {{"profiles", "--remove", "../x"}, "bad-profile-name"},
  };
  for (const Case& c : cases) {
    ToolRun run = tool(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(json::parse(run.out)["error"], c.error) << run.out;
  }
  // None of the failures may leave a profile behind.
  EXPECT_EQ(json::parse(tool({"profiles"}).out), json({{"profiles", json::array()}}));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

// The pids of processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> pids;
  // Only numeric /proc entries are processes. cmdline separates arguments with NUL bytes, so text
  // is found only within one argument; a process that exits before being read gives an empty line
  // and matches nothing.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (line.find(text) != std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Starts adapt of the recordings into `profile` and returns its pid once a
// sphinxtrain program runs on its staging directory; its output goes to
// `output`.
pid_t startAdaptUntilAProgramRuns(const fs::path& data, const fs::path& recordings, const std::string& profile,
                                  const fs::path& output) {
  // The child gets this process's environment with XDG_DATA_HOME replaced, so its store is the
  // test's.
  std::string dataVariable = "XDG_DATA_HOME=" + data.string();
  std::vector<std::string> words{TOLVA_BINARY, "adapt", recordings.string(), "--profile", profile};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> env{dataVariable.data()};
  for (char** variable = environ; *variable; ++variable) {
    if (!std::string(*variable).starts_with("XDG_DATA_HOME=")) env.push_back(*variable);
  }
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout goes to the output file so the error document can be read later; stderr is discarded.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so TOLVA_BINARY is run by its path.
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0);
  // A sphinxtrain program is recognized by the staging directory in its command line; the wait
  // polls every 5 ms for up to 120 s.
  fs::path staging = data / "tolva-speech" / "profiles" / ".staging";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (processesMentioning(staging.string()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the failure is recorded but the pid is still returned, so the caller can signal and
  // reap it.
  EXPECT_FALSE(processesMentioning(staging.string()).empty()) << "no sphinxtrain program was seen running";
  return pid;
}

// Whether every process mentioning `text` is gone within a generous while.
bool allGone(const std::string& text) {
  // Polls every 20 ms for up to 30 s, then checks once more.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!processesMentioning(text).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return processesMentioning(text).empty();
}

TEST_F(AdaptE2e, AStopOrAKillDuringAdaptLeavesNoProfileNorProgramAndTheNextCommandCleansUp) {
  speakEnrollment();
  fs::path staging = store() / "profiles" / ".staging";
  struct Case {
    int signal;
    int status;  // as waitpid reports it
  };
  // For a normal exit, waitpid puts the exit code in bits 8 to 15, so 1 << 8 is exit code 1 after
  // a caught SIGTERM or SIGINT; death by SIGKILL reports the signal number itself.
  for (const Case& c : {Case{SIGTERM, 1 << 8}, Case{SIGINT, 1 << 8}, Case{SIGKILL, SIGKILL}}) {
    fs::path output = dir.path() / "adapt.out";
    pid_t pid = startAdaptUntilAProgramRuns(dir.path() / "data", recordings(), "stopped", output);
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    int status = 0;
    // Reaping first means the checks below see what the stopped tool left.
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, c.status) << c.signal;
    // No child program may outlive the stopped tool.
    EXPECT_TRUE(allGone(staging.string())) << "a sphinxtrain program outlived adapt, signal " << c.signal;
    if (c.signal != SIGKILL) {
      // Only a signal the tool can catch lets it write its error document; after SIGKILL the
      // output file is not read.
      json document = json::parse(std::ifstream(output));
      EXPECT_EQ(document["error"], "stopped") << document;
    }
    // profiles is the next command here; after it, staging must be empty even when SIGKILL left
    // work unfinished.
    EXPECT_EQ(json::parse(tool({"profiles"}).out), json({{"profiles", json::array()}}));
    EXPECT_TRUE(entries(staging).empty()) << c.signal;
    // Every case reuses the profile name and the output file, which O_TRUNC clears at each spawn.
    EXPECT_FALSE(fs::exists(store() / "profiles" / "stopped"));
  }
}

}  // namespace
}  // namespace tolva::test
