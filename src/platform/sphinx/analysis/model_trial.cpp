/*
 * Loads a speech model once in a separate, bounded helper process, so that a model that crashes,
 * hangs or runs past its limits becomes a PlatformError in the caller rather than a failure of the
 * caller itself. trialLoadModel starts the executable with the trial argument and the three model
 * paths, and waits up to the wall-time limit. It turns any unsuccessful outcome into a message
 * naming what happened, the helper's error lines and the limits. runModelTrial is the helper's
 * side: it bounds itself, loads a voice activity detector and a whole-utterance decoder, warms the
 * decoder up, and answers only through its exit status and standard error.
 */
#include "platform/sphinx/analysis/model_trial.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "platform/linux/bounded_child.hpp"
#include "platform/platform_error.hpp"
#include "platform/sphinx/analysis/dictation_warm_up.hpp"
#include "platform/sphinx/analysis/voice_activity.hpp"
#include "platform/sphinx/decoder/decoder.hpp"
#include "platform/sphinx/decoder/sphinx_library.hpp"

namespace tolva::sphinx {
namespace {

constexpr std::size_t shownLineBytes = 200;

// The helper's own bounds: it dies with its parent, dumps no core, meets
// SIGXCPU after its processor time, and cannot map more than its address
// space.
void limitThisProcess() {
  limitThisChild(std::chrono::duration_cast<std::chrono::seconds>(modelTrialTimeLimit), modelTrialAddressSpace);
}

// The line is cut before bytes are replaced, so a multibyte character split by the cut also
// becomes '?'; a 250-byte line gives its first 200 bytes and "...", 203 in all.
std::string printable(std::string line) {
  if (line.size() > shownLineBytes) line = line.substr(0, shownLineBytes) + "...";
  for (char& c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) c = '?';
  }
  return line;
}

// The helper's error lines, made printable: the first, which names the
// cause, and the last, which says what gave up.
std::string errorLines(const std::string& output) {
  std::istringstream lines(output);
  std::string first;
  std::string last;
  // Blank lines are skipped; output with one non-empty line shows it once, and empty output gives
  // an empty string.
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (first.empty()) first = line;
    last = line;
  }
  if (first == last) return printable(first);
  return printable(first) + " ... " + printable(last);
}

std::string describeOutcome(const ChildOutcome& outcome) {
  std::string what;
  // A wall-time timeout is reported ahead of any signal, and SIGXCPU, which the processor-time
  // limit raises, is named as that overrun rather than as a bare signal.
  if (outcome.timedOut) {
    what = "did not finish within " + std::to_string(modelTrialWallTimeLimit.count()) + " s";
  } else if (outcome.signal == SIGXCPU) {
    what = "used more than " + std::to_string(modelTrialTimeLimit.count()) + " s of processor time";
  } else if (outcome.signal != 0) {
    // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number, which
    // is then shown as a number.
    const char* name = sigabbrev_np(outcome.signal);
    what = "was killed by signal " + (name ? std::string("SIG") + name : std::to_string(outcome.signal));
  } else {
    what = "ended with status " + std::to_string(outcome.exitStatus);
  }
  std::string error = errorLines(outcome.output);
  return error.empty() ? what : what + " (" + error + ")";
}

}  // namespace

// The argument order must match what runModelTrial reads: argv[2] acoustic model, argv[3] language
// model, argv[4] dictionary; speaker-profile files are not passed.
void trialLoadModel(const std::string& executable, const store::ModelFiles& files) {
  ChildOutcome outcome =
      runBoundedChild({executable, modelTrialArgument, files.acousticModel, files.languageModel, files.dictionary},
                      std::chrono::duration_cast<std::chrono::milliseconds>(modelTrialWallTimeLimit));
  if (outcome.succeeded()) return;
  // The limits are quoted alongside the cause; the address space is shifted from bytes to whole
  // MiB, rounding down.
  throw PlatformError("the model failed its trial load: loading it " + describeOutcome(outcome) +
                      "; limits: " + std::to_string(modelTrialTimeLimit.count()) + " s of processor time, " +
                      std::to_string(modelTrialAddressSpace >> 20) + " MiB of address space");
}

void runModelTrial(int argc, char** argv) {
  // The bounds are set before anything is loaded, so the whole trial runs under them.
  limitThisProcess();
  forwardLibraryErrors(STDERR_FILENO);
  // Status 2 marks a wrong argument count, apart from status 1 for a failed load.
  if (argc != 5) _exit(2);
  store::ModelFiles files{argv[2], argv[3], argv[4]};
  try {
    SphinxSettings settings;
    VoiceActivity detector(files, settings.wholeUtterance.voice);
    std::unique_ptr<Decoder> decoder = Decoder::load(files, DecoderKind::wholeUtterance, settings.wholeUtterance);
    warmUp(*decoder);
  } catch (const std::exception& error) {
    std::string line = std::string("ERROR: ") + error.what() + "\n";
    // The line goes out through write() because _exit below neither flushes stdio buffers nor runs
    // destructors.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    _exit(1);
  }
  _exit(0);
}

}  // namespace tolva::sphinx
