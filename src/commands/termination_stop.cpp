/*
 * Turns SIGTERM and SIGINT into a flag plus one byte on a self-pipe. A loop can either poll
 * terminationRequested or wait on the returned descriptor.
 */
#include "commands/termination_stop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tolva {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int stopPipe[2] = {-1, -1};

void requestStop(int) {
  stopRequested.store(true);
  // errno is saved and restored because write may change it under the code the signal interrupted.
  int saved = errno;
  if (stopPipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = ::write(stopPipe[1], "x", 1);
  }
  errno = saved;
}

}  // namespace

int stopOnTerminationSignals() {
  // The pipe is made once; if pipe2 fails, both ends stay -1 and only the flag works.
  if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return stopPipe[0];
}

bool terminationRequested() { return stopRequested.load(); }

}  // namespace tolva
