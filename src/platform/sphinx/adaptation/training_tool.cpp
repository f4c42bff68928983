/*
 * Runs sphinxtrain programs as children bounded in wall time, processor time and address space. In
 * the parent, runTrainingTool starts this same executable with trainingToolArgument and the tool's
 * path. It waits through runBoundedChild, logs the output, and turns a stop or a failure into an
 * exception. In the child, runTrainingToolHelper applies the limits and replaces itself with the
 * tool.
 */
#include "platform/sphinx/adaptation/training_tool.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "output/log.hpp"
#include "platform/linux/bounded_child.hpp"
#include "platform/platform_error.hpp"
#include "platform/sphinx/adaptation/tool_output.hpp"

namespace tolva::sphinx {
namespace {

// The bound on the child's output kept for logging and error lines: 4 MiB.
constexpr std::size_t keptOutputBytes = 4 << 20;

std::string describeFailure(const ChildOutcome& outcome) {
  if (outcome.timedOut) return "did not finish within " + std::to_string(trainingToolWallTimeLimit.count()) + " s";
  // The processor-time limit is delivered as SIGXCPU, so that signal means the limit was hit.
  if (outcome.signal == SIGXCPU) {
    return "used more than " + std::to_string(trainingToolTimeLimit.count()) + " s of processor time";
  }
  if (outcome.signal != 0) {
    // Signal 9 gives "SIGKILL"; a number without an abbreviation is shown as digits.
    const char* name = sigabbrev_np(outcome.signal);
    return "was killed by signal " + (name ? std::string("SIG") + name : std::to_string(outcome.signal));
  }
  return "ended with status " + std::to_string(outcome.exitStatus);
}

}  // namespace

std::string trainingToolPath(const std::string& name) {
  std::string path = std::string(sphinxtrainDirectory) + "/" + name;
  if (access(path.c_str(), X_OK) != 0) {
    throw PlatformError("speaker adaptation needs the sphinxtrain package (" + path +
                        " is missing): apt-get install sphinxtrain");
  }
  return path;
}

std::string runTrainingTool(const TrainingToolRun& run, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{run.executable, trainingToolArgument, trainingToolPath(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  auto start = std::chrono::steady_clock::now();
  ChildOutcome outcome =
      runBoundedChild(argv, std::chrono::duration_cast<std::chrono::milliseconds>(trainingToolWallTimeLimit),
                      keptOutputBytes, run.stopFd);
  logToolOutput(name, outcome.output);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  log("adapt.tool", {{"tool", name},
                     {"ok", outcome.succeeded()},
                     {"seconds", static_cast<double>(static_cast<std::int64_t>(seconds * 1000)) / 1000}});
  // Checked before success, so a stopped run throws StoppedError rather than a failure message.
  if (outcome.stopped) throw StoppedError();
  if (!outcome.succeeded()) {
    std::string error = lastErrorLine(outcome.output);
    throw PlatformError("sphinxtrain's " + name + " " + describeFailure(outcome) +
                        (error.empty() ? "" : " (" + error + ")"));
  }
  return outcome.output;
}

void runTrainingToolHelper(int argc, char** argv) {
  limitThisChild(std::chrono::duration_cast<std::chrono::seconds>(trainingToolTimeLimit), trainingToolAddressSpace);
  // A parent id of 1 means the child was reparented to init, so the tool is not started.
  if (getppid() == 1) _exit(1);  // the parent is already gone
  if (argc < 3) _exit(2);
  // argv[0] is the executable and argv[1] the helper argument, so the tool gets its own path as
  // argv[0], with its arguments after it; reaching the next line means execv failed.
  execv(argv[2], argv + 2);
  _exit(127);
}

}  // namespace tolva::sphinx
