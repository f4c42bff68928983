#pragma once
// The sphinxtrain programs (bw, mllr_solve, map_adapt), each run as a bounded
// child as model trials are: started through this binary with a hidden
// argument, which bounds its processor time and address space, makes it die
// with us, and then executes the program. The parent kills it at a wall-time
// limit or when the caller's stop descriptor turns readable (SIGTERM,
// SIGINT). Its output is logged as adapt.output lines, its end as an
// adapt.tool line.

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tolva::sphinx {

inline constexpr const char* trainingToolArgument = "--adapt-tool-internal";
inline constexpr const char* sphinxtrainDirectory = "/usr/lib/sphinxtrain";
inline constexpr std::chrono::seconds trainingToolTimeLimit{120};  // processor time
inline constexpr std::chrono::seconds trainingToolWallTimeLimit{300};
inline constexpr std::int64_t trainingToolAddressSpace = std::int64_t{2} << 30;

struct TrainingToolRun {
  std::string executable;  // this binary, which starts the program
  int stopFd = -1;         // readable once the work must stop
};

// The path of a sphinxtrain program. Throws PlatformError naming the package
// when it is not installed.
std::string trainingToolPath(const std::string& name);

// Runs the program with its arguments and returns its output. Throws
// PlatformError saying how it failed (its status, a limit, its last error
// line), or StoppedError when the stop descriptor ended it.
std::string runTrainingTool(const TrainingToolRun& run, const std::string& name, const std::vector<std::string>& args);

class StoppedError : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

// The helper's side: argv is {program, trainingToolArgument, path, args...}.
// Bounds this process and executes the program; never returns.
[[noreturn]] void runTrainingToolHelper(int argc, char** argv);

}  // namespace tolva::sphinx
