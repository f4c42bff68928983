/*
 * Reads back what sphinxtrain programs print. logToolOutput copies their lines into the log.
 * lastErrorLine picks the last line mentioning ERROR, FATAL or Assertion. unalignedUtterances
 * collects bw's ids from error lines ending in "ignored". printable bounds and cleans each line
 * before it reaches the log or a message.
 */
#include "platform/sphinx/adaptation/tool_output.hpp"

#include <sstream>

#include "output/log.hpp"

namespace tolva::sphinx {
namespace {

constexpr std::size_t shownLineBytes = 300;

std::string printable(std::string line) {
  // A 500-byte line keeps its first 300 bytes plus "..."; a multibyte UTF-8 character becomes one
  // '?' per byte.
  if (line.size() > shownLineBytes) line = line.substr(0, shownLineBytes) + "...";
  for (char& c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '\t')
      c = ' ';
    else if (byte < 0x20 || byte >= 0x7f)
      c = '?';
  }
  return line;
}

bool reportsError(const std::string& line) {
  return line.find("ERROR") != std::string::npos || line.find("FATAL") != std::string::npos ||
         line.find("Assertion") != std::string::npos;
}

}  // namespace

void logToolOutput(const std::string& tool, const std::string& output) {
  std::istringstream lines(output);
  std::size_t logged = 0;
  std::size_t cut = 0;
  for (std::string line; std::getline(lines, line);) {
    // Lines of only spaces, tabs or carriage returns are neither logged nor counted against the
    // limit.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (logged == maxLoggedLines) {
      ++cut;
      continue;
    }
    log("adapt.output", {{"tool", tool}, {"line", printable(line)}});
    ++logged;
  }
  if (cut > 0) log("adapt.outputCut", {{"tool", tool}, {"lines", static_cast<std::int64_t>(cut)}});
}

std::string lastErrorLine(const std::string& output) {
  std::istringstream lines(output);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (reportsError(line)) last = line;
  }
  return printable(last);
}

std::set<std::string> unalignedUtterances(const std::string& bwOutput) {
  std::set<std::string> unaligned;
  std::istringstream lines(bwOutput);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!reportsError(line) || !line.ends_with(" ignored")) continue;
    std::size_t end = line.size() - std::string(" ignored").size();
    std::size_t begin = line.rfind(' ', end - 1);
    // "ERROR: ... u0003 ignored" yields "u0003"; a line with no word before "ignored" yields
    // nothing.
    if (begin != std::string::npos && begin + 1 < end) unaligned.insert(line.substr(begin + 1, end - begin - 1));
  }
  return unaligned;
}

}  // namespace tolva::sphinx
