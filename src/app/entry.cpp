/*
 * Turns the process's arguments into one subcommand call and then ends the process. run records
 * the start, reopens closed standard streams, stores the arguments without argv[0], prepares
 * locale data and ignores SIGPIPE before it hands args() to dispatch. dispatch answers help
 * requests first, rejects unknown names, logs ignored arguments and calls the matching cmd
 * function. With no arguments the usage text goes to standard error and the status is 2; otherwise
 * the process exits 0 after dispatch returns, and any exception that escapes is passed to fail as
 * "internal-error". localeWasDefaulted parses the stored args() again, so setArgs must have run
 * first.
 */
#include "app/entry.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "app/default_locale.hpp"
#include "app/help_text.hpp"
#include "app/process.hpp"
#include "app/standard_streams.hpp"
#include "app/subcommand_args.hpp"
#include "app/usage.hpp"
#include "commands/commands.hpp"
#include "locale/locale.hpp"
#include "output/emit.hpp"
#include "output/fd_write.hpp"
#include "output/log.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

// Used both for the first argument and, through std::any_of, for every argument after the
// subcommand.
bool isHelpFlag(std::string_view argument) { return argument == "--help" || argument == "-h"; }

// `--help`, `-h`, `help` and `help SUBCOMMAND`; `SUBCOMMAND --help` is
// answered by the subcommand's own dispatch.
bool printHelp(const std::vector<std::string>& arguments) {
  // arguments is never empty here, because run exits before dispatch when args() is empty. An
  // unknown name after help, as in "help nosuch", gets the full text, because findSubcommand
  // returns null.
  if (!isHelpFlag(arguments[0]) && arguments[0] != "help") return false;
  const SubcommandSpec* subcommand = arguments.size() > 1 ? findSubcommand(arguments[1]) : nullptr;
  writeAll(stdoutFd, subcommand ? subcommandHelpPage(*subcommand) : fullHelpText());
  return true;
}

// Logs one "args.ignored" entry for each argument the subcommand does not read, and adds "suggest"
// only when nearestFlag found a close flag.
void logIgnored(const SubcommandArgs& line) {
  for (const IgnoredArgument& ignored : line.ignored()) {
    LogFields fields{{"arg", ignored.arg}};
    if (ignored.suggest) fields["suggest"] = *ignored.suggest;
    log("args.ignored", std::move(fields));
  }
}

// The --locale value, or the user's default locale when there is none.
std::string localeOrDefault(const SubcommandArgs& line) {
  // A trailing "--locale" with no value has no value here, so it falls back to the default, while
  // "--locale=" yields an empty id.
  if (auto value = line.value("--locale")) return *value;
  DefaultLocale fallback = defaultLocale();
  // The built-in de-DE is used silently; a default taken from the environment or the config file
  // is logged along with where it came from.
  if (fallback.source != "built-in") log("locale.default", {{"locale", fallback.id}, {"source", fallback.source}});
  return fallback.id;
}

void transcribe(const SubcommandArgs& line, const PlatformProvider& platform) {
  auto path = line.operand();
  // operand() is only the element right after the subcommand, so "transcribe --locale de-DE a.wav"
  // has no path and fails here.
  if (!path) fail("usage", "transcribe requires an audio file path");
  auto options = parseTranscribeOptions(line);
  // The string alternative of the variant carries the problem text of an option that could not be
  // parsed.
  if (const auto* problem = std::get_if<std::string>(&options)) fail("usage", *problem);
  cmdTranscribe(platform, *path, localeOrDefault(line), line.has("--auto-install"),
                std::get<TranscribeOptions>(options));
}

void batch(const SubcommandArgs& line, const PlatformProvider& platform) {
  // The parse result is passed through unchecked, because cmdBatch writes its own error line for a
  // problem.
  cmdBatch(platform, line.operands(), localeOrDefault(line), parseBatchOptions(line));
}

void adapt(const SubcommandArgs& line, const PlatformProvider& platform) {
  auto dir = line.operand();
  if (!dir) fail("usage", "adapt requires a directory of recordings");
  auto profile = line.lookup("--profile");
  // A "--profile" that is the last argument, with nothing after it, also fails here.
  if (!profile.value) fail("usage", "adapt requires --profile NAME");
  // No default locale is used here: with no --locale, adaptedLocale picks the only installed
  // locale.
  cmdAdapt(platform, *dir, *profile.value, line.value("--locale"));
}

void dispatch(const std::vector<std::string>& arguments, const PlatformProvider& platform) {
  if (printHelp(arguments)) return;
  const std::string& name = arguments[0];
  const SubcommandSpec* subcommand = findSubcommand(name);
  if (!subcommand || name == "help") fail("unknown-command", "unknown subcommand '" + name + "'");
  // Any later argument equal to --help or -h prints the page, including one meant as a flag's
  // value, as in "--locale -h".
  if (std::any_of(arguments.begin() + 1, arguments.end(), isHelpFlag)) {
    writeAll(stdoutFd, subcommandHelpPage(*subcommand));
    return;
  }
  // Arguments are parsed only after the help checks, so a help request logs no ignored arguments.
  SubcommandArgs line(*subcommand, arguments);
  logIgnored(line);
  if (name == "--version") {
    writeAll(stdoutFd, TOLVA_VERSION "\n");
  } else if (name == "probe") {
    cmdProbe(platform, line.value("--locale"));
  } else if (name == "install") {
    cmdInstall(platform, localeOrDefault(line));
  } else if (name == "release") {
    // release gets an empty id rather than a default when --locale is missing.
    cmdRelease(platform, line.value("--locale").value_or(""));
  } else if (name == "transcribe") {
    transcribe(line, platform);
  } else if (name == "batch") {
    batch(line, platform);
  } else if (name == "devices") {
    cmdDevices(platform);
  } else if (name == "adapt") {
    adapt(line, platform);
  } else if (name == "profiles") {
    cmdProfiles(platform, line.value("--remove"));
  } else if (name == "listen") {
    runListen(platform());
  }
}

}  // namespace

bool localeWasDefaulted() {
  // The arguments are parsed again from args(). With none, or with an unknown subcommand, the
  // locale counts as defaulted.
  const SubcommandSpec* subcommand = args().empty() ? nullptr : findSubcommand(args()[0]);
  if (!subcommand) return true;
  return !SubcommandArgs(*subcommand, args()).value("--locale");
}

void run(int argc, char** argv, const PlatformProvider& platform) {
  recordProcessStart();
  openClosedStandardStreams();
  // std::min(argc, 1) skips the program name, and with argc 0 it gives an empty vector instead of
  // reading past argv.
  setArgs(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  prepareLocaleData();
  // A parent that closed its end of a pipe must not kill us mid-write.
  std::signal(SIGPIPE, SIG_IGN);
  if (args().empty()) {
    writeAll(stderrFd, usageText);
    // _exit skips atexit handlers and static destructors, and output goes straight to the
    // descriptor through writeAll.
    _exit(2);
  }
  try {
    dispatch(args(), platform);
  } catch (...) {
    // Handlers turn every expected failure into their own error document;
    // anything that still escapes gets a document too rather than an abort.
    fail("internal-error", "unexpected failure", describe(std::current_exception()));
  }
  // run is [[noreturn]], so every path ends with an _exit or with fail.
  _exit(0);
}

}  // namespace tolva
