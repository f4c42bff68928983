// batch: many audio files with one model load. One line per file on standard
// output, in the order of the paths, each written as soon as it and every
// line before it are done:
//   json  {"file":PATH, ...transcribe's document}   or, for a file that failed,
//         {"file":PATH,"error":CODE,"message":...,"detail":...}
//   txt   the file's transcript on one line; an empty line for a failure
// A failure of the whole batch (no paths, an unsupported locale, a missing
// model) is one compact error line without "file", with exit status 1.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "app/path_name.hpp"
#include "commands/command_support.hpp"
#include "commands/commands.hpp"
#include "commands/file_transcription.hpp"
#include "commands/termination_stop.hpp"
#include "output/fd_write.hpp"
#include "output/json_writer.hpp"
#include "output/log.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

int stopPipe = -1;  // readable at SIGTERM or SIGINT; the batch ends after the line being written

// Waits until standard input has bytes (or its end) or a stop; whether to read.
bool inputReady() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopPipe, POLLIN, 0}};
  while (!terminationRequested()) {
    int ready = ::poll(fds, stopPipe >= 0 ? 2 : 1, -1);
    if (ready > 0) return !terminationRequested() && fds[0].revents != 0;
    if (ready < 0 && errno != EINTR) return true;  // let read() report it
  }
  return false;
}

JsonValue errorLine(const std::optional<std::string>& file, const CommandFailure& failure) {
  JsonObject line{{"error", failure.code}, {"message", failure.message}};
  if (file) line["file"] = *file;
  if (failure.detail) line["detail"] = *failure.detail;
  return line;
}

void writeLine(const JsonValue& value) {
  auto text = writeJsonCompact(value);
  writeAll(stdoutFd, text ? *text + "\n" : std::string(encodeFailedText));
}

[[noreturn]] void failBatch(const CommandFailure& failure) {
  log("fatal", {{"code", failure.code}, {"message", failure.message}});
  writeLine(errorLine(std::nullopt, failure));
  _exit(1);
}

// One path a line, to the end of standard input or a stop; a line feed or a
// carriage return before it ends a path, and empty lines are skipped.
std::vector<std::string> pathsFromStandardInput() {
  std::vector<std::string> paths;
  std::string pending;
  char chunk[4096];
  while (inputReady()) {
    ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) paths.push_back(std::move(line));
    }
  }
  if (!pending.empty() && !terminationRequested()) paths.push_back(pending);
  return paths;
}

std::vector<std::string> expandedPaths(const std::vector<std::string>& operands) {
  std::vector<std::string> paths;
  for (const std::string& operand : operands) {
    if (operand != "-") {
      paths.push_back(operand);
      continue;
    }
    std::vector<std::string> read = pathsFromStandardInput();
    paths.insert(paths.end(), read.begin(), read.end());
  }
  return paths;
}

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Transcribes one file and writes its line; whether it succeeded.
bool transcribeOne(Platform& platform, TranscriptionSetup& setup, const std::string& path, BatchFormat format) {
  log("batch.file", {{"file", path}});
  std::optional<TranscriptionOut> out;
  std::optional<CommandFailure> failure;
  try {
    out = transcribeAudioFile(platform, setup, path);
  } catch (const CommandFailure& error) {
    failure = error;
  } catch (...) {
    failure = CommandFailure("internal-error", "unexpected failure", describe(std::current_exception()));
  }
  if (failure) log("batch.fileFailed", {{"file", path}, {"code", failure->code}, {"message", failure->message}});
  if (format == BatchFormat::txt) {
    writeAll(stdoutFd, (out ? oneLine(out->transcript) : std::string()) + "\n");
  } else if (out) {
    JsonObject line = *toJson(*out).get<JsonObject>();
    line["file"] = path;
    writeLine(line);
  } else {
    writeLine(errorLine(path, *failure));
  }
  return out.has_value();
}

}  // namespace

void cmdBatch(const PlatformProvider& platform, const std::vector<std::string>& operands, const std::string& localeId,
              const std::variant<BatchOptions, std::string>& parsed) {
  stopPipe = stopOnTerminationSignals();
  log("batch.start", {{"locale", localeId}});
  if (const auto* problem = std::get_if<std::string>(&parsed)) failBatch({"usage", *problem});
  const BatchOptions& options = std::get<BatchOptions>(parsed);
  if (operands.empty()) failBatch({"usage", "batch requires audio file paths, or - to read them from standard input"});
  SpeechEngine& engine = platform().speech;
  if (!engine.isAvailable()) failBatch({"unavailable", "SpeechTranscriber.isAvailable == false on this machine"});
  TranscribeOptions transcribe;
  transcribe.words = options.words;
  std::optional<TranscriptionSetup> setup;
  try {
    setup = prepareTranscription(engine, localeId, false, transcribe);
  } catch (const CommandFailure& failure) {
    failBatch(failure);
  }
  std::vector<std::string> paths = expandedPaths(operands);
  auto start = WallClock::now();
  std::int64_t done = 0;
  std::int64_t failed = 0;
  for (const std::string& path : paths) {
    if (terminationRequested()) break;
    if (!transcribeOne(platform(), *setup, path, options.format)) ++failed;
    ++done;
    log("batch.progress", {{"done", done}, {"files", static_cast<std::int64_t>(paths.size())}});
  }
  log("batch.done", {{"files", static_cast<std::int64_t>(paths.size())},
                     {"done", done},
                     {"failed", failed},
                     {"stopped", terminationRequested()},
                     {"elapsedMs", elapsedMsSince(start)}});
  // A stop may come before the paths on standard input were read: then
  // nothing is left undone in `paths`, yet the batch did not finish.
  if (failed > 0 || terminationRequested() || done < static_cast<std::int64_t>(paths.size())) _exit(1);
}

}  // namespace tolva
