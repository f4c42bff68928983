/*
 * Builds the help text from the command table: for each subcommand a synopsis, its summary, each
 * option with its help, and its notes, then the environment variables, the files, the output
 * conventions and a pointer to the man page. All prose goes through wrapped, which reflows words
 * to 79 columns with the given indents. fullHelpText puts every subcommand's part together in
 * table order, and subcommandHelpPage adds the man page line to one part.
 */
#include "app/help_text.hpp"

#include <sstream>

namespace tolva {
namespace {

// A word longer than this still goes on a line of its own and is never split, because a break only
// happens when the line already has a word.
constexpr std::size_t lineWidth = 79;

// `text` wrapped at lineWidth, each line indented by `indent` spaces and its
// continuation lines by `hanging` more. Lines of the text stay lines; one that
// starts with two spaces (an example) keeps them, and its continuation lines
// are indented four further.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t hanging = 0) {
  std::string out;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // Reading with >> drops the example's own leading spaces, so they are added back as 2. With
    // indent 4, an example's first line starts at column 6 and its continuations at 10.
    bool example = line.starts_with("  ");
    std::size_t first = indent + (example ? 2 : 0);
    std::size_t next = indent + hanging + (example ? 6 : 0);
    std::istringstream words(line);
    std::string current(first, ' ');
    bool empty = true;
    for (std::string word; words >> word;) {
      // A break needs the current text, a space and the word to exceed 79. With a 75-character
      // line, the 4-letter word "mode" gives 75+1+4=80, so it starts the next line.
      if (!empty && current.size() + 1 + word.size() > lineWidth) {
        out += current + "\n";
        current.assign(next, ' ');
        empty = true;
      }
      current += (empty ? "" : " ") + word;
      empty = false;
    }
    // A blank or whitespace-only input line produces a bare "\n", so paragraph breaks in the text
    // survive.
    out += (empty ? std::string() : current) + "\n";
  }
  return out;
}

// Required options appear bare and others in brackets, each with its value name. A required
// --profile NAME gives " --profile NAME", and an optional --locale ID gives " [--locale ID]".
std::string synopsis(const SubcommandSpec& subcommand) {
  std::string line = "tolva-speech " + std::string(subcommand.name);
  if (!subcommand.operands.empty()) line += " " + std::string(subcommand.operands);
  for (const OptionSpec& option : subcommand.options) {
    std::string flag = std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
    line += option.required ? " " + flag : " [" + flag + "]";
  }
  return line;
}

std::string environmentText() {
  std::string out = "Environment:\n";
  for (const EnvironmentSpec& variable : environmentTable()) {
    // Each variable's name sits at column 2, and its help is wrapped at 6.
    out += "  " + std::string(variable.name) + "\n" + wrapped(variable.help, 6);
  }
  return out;
}

constexpr std::string_view filesText =
    "Files:\n"
    "  $XDG_DATA_HOME/tolva-speech/\n"
    "      The model store, and model catalogs in catalog.d/*.json.\n"
    "  $XDG_CONFIG_HOME/tolva-speech/config\n"
    "      The user's settings: TOLVA_SPEECH_LOCALE=ID, the default locale.\n"
    "  /usr/share/pocketsphinx/model/en-us/\n"
    "      The built-in en_US model.\n";

constexpr std::string_view outputText =
    "Each one-shot subcommand prints one JSON document on standard output and exits 0, or an error "
    "document {\"error\",\"message\",\"detail\"} and exits 1. Every subcommand writes a JSON-lines log on "
    "standard error. Without a subcommand, a short usage text goes to standard error with exit status 2.";

constexpr std::string_view manPageText =
    "The full reference, with the documents, the listen protocol and the error codes: man tolva-speech "
    "(tolva-speech.1 in share/man/man1).";

}  // namespace

std::string subcommandHelpText(const SubcommandSpec& subcommand) {
  // The synopsis continues at column 4 when it wraps. The summary and option names are at 4, and
  // option help is at 8.
  std::string out = wrapped(synopsis(subcommand), 0, 4);
  out += wrapped(subcommand.summary, 4);
  for (const OptionSpec& option : subcommand.options) {
    std::string name = std::string(option.name) + (option.value.empty() ? "" : " " + std::string(option.value));
    out += "    " + name + "\n" + wrapped(option.help, 8);
  }
  if (!subcommand.notes.empty()) out += wrapped(subcommand.notes, 4);
  return out;
}

std::string subcommandHelpPage(const SubcommandSpec& subcommand) {
  return subcommandHelpText(subcommand) + "\n" + wrapped(manPageText, 0);
}

std::string fullHelpText() {
  std::string out = "tolva-speech: on-device speech-to-text for desktop applications.\n\n";
  out += wrapped(outputText, 0) + "\nSubcommands:\n\n";
  // Each subcommand's part is followed by a blank line, in the order subcommandTable gives.
  for (const SubcommandSpec& subcommand : subcommandTable()) out += subcommandHelpText(subcommand) + "\n";
  out += environmentText() + "\n";
  out += std::string(filesText) + "\n";
  out += wrapped(manPageText, 0);
  return out;
}

}  // namespace tolva
