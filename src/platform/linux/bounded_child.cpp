/*
 * Starts a helper program with posix_spawn, with its standard input from /dev/null and its output
 * and error merged into one pipe. It then polls that pipe until the pipe reaches end of file, a
 * deadline passes or a stop descriptor turns readable. runBoundedChild runs these steps in order:
 * it makes the pipe, spawns the child, closes its own write end, reads, kills the child on a
 * deadline or stop, and always reaps it. limitThisChild is the other half, called inside the child
 * to cap its core file, processor time and address space.
 */
#include "platform/linux/bounded_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform_error.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOLVA_SANITIZED 1
#endif
#endif

extern char** environ;

namespace tolva {
namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn wants non-const char*, so argv is copied and pointers into the copies are passed;
// `words` must outlive the call.
pid_t spawnWithPipe(const std::vector<std::string>& argv, int pipeWrite, int pipeRead) {
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives fds 1 and 2 no close-on-exec flag, so they survive the exec even though the pipe
  // was made with O_CLOEXEC.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeWrite, 1);
  posix_spawn_file_actions_adddup2(&actions, pipeWrite, 2);
  posix_spawn_file_actions_addclose(&actions, pipeRead);
  // Our handlers' dispositions are not the helper's business.
  posix_spawnattr_t attributes;
  // The child starts with no blocked signals and every signal at its default action.
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // words[0] is used as a path, with no PATH search; posix_spawn returns the error number instead
  // of setting errno, hence strerror(error).
  int error = posix_spawn(&pid, words[0].c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw PlatformError("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// Keeps only the newest keptBytes: with 16384 kept, 16000 held and 4096 appended, the first 3712
// bytes are erased.
void keepTail(std::string& output, const char* data, std::size_t size, std::size_t keptBytes) {
  output.append(data, size);
  if (output.size() > keptBytes) output.erase(0, output.size() - keptBytes);
}

enum class ReadEnd { output, deadline, stop };

// Reads the pipe until its end, the deadline or a stop.
ReadEnd readUntilEnd(int fd, int stopFd, Clock::time_point deadline, std::string& output, std::size_t keptBytes) {
  char buffer[4096];
  for (;;) {
    // poll waits at most 1000 ms, so the deadline is checked again at least once a second; with
    // 2500 ms left, it waits 1000.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ReadEnd::deadline;
    pollfd items[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = poll(items, stopFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return ReadEnd::output;  // cannot wait on it: wait for the exit instead
    // A timeout or EINTR loops back to recheck the deadline.
    if (ready <= 0) continue;
    // The stop is checked before the pipe, so a stop wins even when output is also ready.
    if (stopFd >= 0 && items[1].revents != 0) return ReadEnd::stop;
    if (items[0].revents == 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means every write end is closed: the child and anything holding its fds are done
    // writing.
    if (got <= 0) return ReadEnd::output;
    keepTail(output, buffer, static_cast<std::size_t>(got), keptBytes);
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ChildOutcome runBoundedChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                             std::size_t keptBytes, int stopFd) {
  if (argv.empty()) throw PlatformError("no program to run");
  int ends[2];
  // O_CLOEXEC keeps these ends out of programs other threads spawn meanwhile.
  if (pipe2(ends, O_CLOEXEC) != 0) throw PlatformError(std::string("cannot make a pipe: ") + std::strerror(errno));
  pid_t pid = -1;
  try {
    pid = spawnWithPipe(argv, ends[1], ends[0]);
  } catch (...) {
    close(ends[0]);
    close(ends[1]);
    throw;
  }
  // Without closing the parent's write end, the read would never see end of file.
  close(ends[1]);
  ChildOutcome outcome;
  ReadEnd end = readUntilEnd(ends[0], stopFd, Clock::now() + limit, outcome.output, keptBytes);
  outcome.timedOut = end == ReadEnd::deadline;
  outcome.stopped = end == ReadEnd::stop;
  // The kill comes before closing and reaping, so waitFor does not block on a child that is still
  // running after a deadline or stop.
  if (end != ReadEnd::output) kill(pid, SIGKILL);
  close(ends[0]);
  int status = waitFor(pid);
  // The exit status and signal are recorded only when the pipe ended; otherwise timedOut or
  // stopped tells why.
  if (end == ReadEnd::output && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (end == ReadEnd::output && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

namespace {

void setLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  setrlimit(resource, &limit);
}

}  // namespace

void limitThisChild(std::chrono::seconds cpuSeconds, [[maybe_unused]] std::size_t addressSpace) {
  // The child gets SIGKILL when its parent dies.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  setLimit(RLIMIT_CORE, 0, 0);
  auto seconds = static_cast<rlim_t>(cpuSeconds.count());
  // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL: 60 seconds gives 60 and
  // 65.
  setLimit(RLIMIT_CPU, seconds, seconds + 5);
#ifndef TOLVA_SANITIZED
  // Soft and hard are equal, so the child cannot raise its own address-space limit.
  setLimit(RLIMIT_AS, static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace));
#endif
}

}  // namespace tolva
