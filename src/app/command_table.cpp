/*
 * Holds the command line's static data: option lists, help notes, the subcommand list and the
 * environment variables read. Everything is constexpr. Each SubcommandSpec refers to its options
 * through a span over one of these arrays, and every string is a view into a literal, so nothing
 * is allocated and every view lasts for the whole program. The three public functions only hand
 * out spans of, or pointers into, these arrays.
 */
#include "app/command_table.hpp"

#include <algorithm>
#include <array>

namespace tolva {
namespace {

// One option taking an ID value; without the fourth member it is not required.
constexpr OptionSpec probeOptions[] = {
    {"--locale", "ID", "Also report the model status of ID."},
};

constexpr OptionSpec installOptions[] = {
    {"--locale", "ID", "The locale to install. Default: the user's default locale (TOLVA_SPEECH_LOCALE), else de-DE."},
};

// The trailing true marks the option as required, so release has no default locale.
constexpr OptionSpec releaseOptions[] = {
    {"--locale", "ID", "The locale to release, with a region (de-DE, not de). There is no default.", true},
};

// Shared by transcribe and batch so that both print identical help for --locale.
constexpr OptionSpec speechLocale{
    "--locale", "ID",
    "The locale of the speech. Default: the user's default locale (TOLVA_SPEECH_LOCALE), else de-DE."};
// An empty value string makes this a presence flag that takes no argument.
constexpr OptionSpec segmentWords{"--words", "", "Give each segment its words: times and the recogniser's confidence."};

// The array order is the order of the entries, with the shared specs copied in at the start.
constexpr OptionSpec transcribeOptions[] = {
    speechLocale,
    {"--auto-install", "", "Install the locale's model first when it is missing, as install does."},
    segmentWords,
    {"--format", "FORMAT",
     "json (the document, the default), srt or vtt (subtitles cut from the word times) or txt (one segment a "
     "line)."},
    {"--max-segment", "SECONDS", "Cut every segment longer than SECONDS at its longest pause."},
    {"--output", "FILE",
     "Write the result to FILE instead of standard output: written aside, then renamed into place. A failure "
     "still writes its error document on standard output and leaves FILE untouched."},
    {"--profile", "NAME", "Decode with the speaker profile NAME, which adapt made for this locale's model."},
};

// Extra help paragraphs; only subcommands with something beyond their options have notes.
constexpr std::string_view transcribeNotes =
    "FILE must directly follow the subcommand. Options may also be written joined, as --format=srt. Without "
    "--words, --format and --max-segment the document is the one the tool has always written.";

// Reuses speechLocale and segmentWords, but with its own --format text.
constexpr OptionSpec batchOptions[] = {
    speechLocale,
    segmentWords,
    {"--format", "FORMAT",
     "json (the default): one compact JSON line per file, transcribe's document with its file; txt: one line per "
     "file, its transcript, empty for a file that failed."},
};

// A single paragraph; the literal is split only to keep the source lines short.
constexpr std::string_view batchNotes =
    "Paths are the arguments that are no flag; - reads them from standard input, one a line. The model loads once. "
    "Lines come in the order of the paths, each as soon as it and those before it are done. A file that fails gets "
    "a line with its file, error, message and detail, and the batch goes on; the exit status is 1 when any file "
    "failed. SIGTERM and SIGINT end the batch after the line being written. Progress and a batch.done summary go to "
    "the log.";

// --profile is required here, while --locale falls back to the only installed locale.
constexpr OptionSpec adaptOptions[] = {
    {"--profile", "NAME",
     "The profile to make, or to replace: 1 to 64 letters, digits, '.', '_' or '-', not starting with '.'.", true},
    {"--locale", "ID", "The locale whose model is adapted. Default: the only installed locale."},
};

constexpr std::string_view adaptNotes =
    "DIR holds the user's recordings, each in any format transcribe reads, with its transcript in a same-named "
    ".txt file (a.ogg with a.txt); a few dozen sentences of up to 60 s each. Files that cannot be used are "
    "listed in the document's rejected, with the reason, and the rest are used. Needs the sphinxtrain package. "
    "SIGTERM and SIGINT stop it without writing the profile.";

// A single option; without it, the subcommand lists profiles.
constexpr OptionSpec profilesOptions[] = {
    {"--remove", "NAME", "Remove the profile NAME instead of listing."},
};

// Embedded "\n" breaks the notes into the command and event lines it describes.
constexpr std::string_view listenNotes =
    "Reads one JSON command a line on standard input and writes one JSON event a line on standard output.\n"
    "Commands:\n"
    "  {\"cmd\":\"start\",\"locale\":\"en-US\"}  starts a session on the microphone; locale is required. "
    "Optional fields: replay (an audio file played in real time), chunkMs (its chunk length, default 100; 0 "
    "feeds as fast as it is read), stream (a FIFO or file the application feeds), format (s16le or f32le raw PCM "
    "on the stream), rate and channels (with format), device (a capture source, as devices lists it), words "
    "(true: finals carry their words), profile (a speaker profile that adapt made).\n"
    "  {\"cmd\":\"stop\"}  ends the running session after its last results.\n"
    "  {\"cmd\":\"quit\"}  stops the session, if any, and exits 0; so does the end of standard input, SIGTERM, "
    "SIGINT and SIGHUP.\n"
    "Events: ready, session-started, capture-started, volatile, final, session-ended and error (with a code "
    "such as bad-command, session-failed or capture-halted); each has event, seq and tMs.";

// Notes for the help entry itself, naming both ways to reach one subcommand's part.
constexpr std::string_view helpNotes =
    "--help and -h print this text; SUBCOMMAND --help, and help SUBCOMMAND, print that subcommand's part.";

// std::array deduces its size from the eleven entries, and their order is the help order. Only
// batch sets manyOperands. Entries written with {} have an empty option span. "--version" is an
// entry like the others, so findSubcommand finds it by that exact spelling.
constexpr std::array subcommands{
    SubcommandSpec{"probe", "", "Report the engine, the supported, installed and reserved locales.", probeOptions, ""},
    SubcommandSpec{"install", "", "Reserve a locale's model slot and download and install its model.", installOptions,
                   ""},
    SubcommandSpec{"release", "", "Free a locale's reservation slot and delete its downloaded model.", releaseOptions,
                   ""},
    SubcommandSpec{"transcribe", "FILE", "Turn an audio file into a timed transcript.", transcribeOptions,
                   transcribeNotes},
    SubcommandSpec{"batch", "FILE...", "Transcribe many files with one model load.", batchOptions, batchNotes, true},
    SubcommandSpec{"devices", "", "List the sound server's capture sources.", {}, ""},
    SubcommandSpec{"adapt", "DIR", "Adapt the model to the user's voice from recordings: a speaker profile.",
                   adaptOptions, adaptNotes},
    SubcommandSpec{"profiles", "", "List the speaker profiles, or remove one.", profilesOptions, ""},
    SubcommandSpec{"listen", "", "Run the dictation service: newline-delimited JSON both ways.", {}, listenNotes},
    SubcommandSpec{"--version", "", "Print the version.", {}, ""},
    SubcommandSpec{"help", "[SUBCOMMAND]", "Print this help, or one subcommand's part.", {}, helpNotes},
};

// Name and help only; these entries carry no default value of their own beyond their help text.
constexpr std::array environment{
    EnvironmentSpec{"TOLVA_SPEECH_LOCALE",
                    "The user's default locale for install and transcribe, used when no --locale is given. Also "
                    "read as TOLVA_SPEECH_LOCALE=ID from $XDG_CONFIG_HOME/tolva-speech/config; the variable wins. "
                    "Unset: de-DE."},
    EnvironmentSpec{"TOLVA_SPEECH_THREADS",
                    "How many decoders transcribe runs at once, 1 to 64. Default: one per processor, at most 4, "
                    "as many as fit in a quarter of the available memory."},
    EnvironmentSpec{"TOLVA_SPEECH_TEXT",
                    "formatted (or unset): written text with capitals, marks and digits; raw: the recogniser's "
                    "lower-case words."},
    EnvironmentSpec{"XDG_DATA_HOME",
                    "The model store's parent directory and first catalog directory. Default: "
                    "~/.local/share."},
    EnvironmentSpec{"XDG_DATA_DIRS", "Further catalog directories. Default: /usr/local/share:/usr/share."},
    EnvironmentSpec{"XDG_CONFIG_HOME", "The directory of tolva-speech/config. Default: ~/.config."},
    EnvironmentSpec{"HOME", "Used for the defaults of XDG_DATA_HOME and XDG_CONFIG_HOME."},
    EnvironmentSpec{"PULSE_SERVER", "The sound server the microphone is read from."},
    EnvironmentSpec{"PULSE_SOURCE", "The capture source of a session whose start names no device."},
};

}  // namespace

// The span covers the static array, so it stays valid for the life of the program.
std::span<const SubcommandSpec> subcommandTable() { return subcommands; }

// Linear, case-sensitive exact match on the name, so "Transcribe" returns nullptr. The returned
// pointer points into the static array and is never freed.
const SubcommandSpec* findSubcommand(std::string_view name) {
  auto found = std::find_if(subcommands.begin(), subcommands.end(),
                            [&](const SubcommandSpec& spec) { return spec.name == name; });
  return found == subcommands.end() ? nullptr : &*found;
}

// Like subcommandTable, a span over a static array.
std::span<const EnvironmentSpec> environmentTable() { return environment; }

}  // namespace tolva
