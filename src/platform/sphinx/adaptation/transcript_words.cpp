/*
 * Splits transcript text into lowered words with the punctuation at their ends trimmed off, and
 * loads the head words of a pronunciation dictionary into a set. firstUnknown then checks the
 * transcript words against that set, in transcript order.
 */
#include "platform/sphinx/adaptation/transcript_words.hpp"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/platform_error.hpp"

namespace tolva::sphinx {
namespace {

bool isWordByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) || byte >= 0x80;  // any non-ASCII letter stays for the dictionary to judge
}

// Trims only at the two ends, so inner bytes stay: "(hello," gives "hello", "don't" keeps its
// apostrophe, and "--" becomes empty, which transcriptWords then drops.
std::string trimmedPunctuation(const std::string& word) {
  std::size_t begin = 0;
  std::size_t end = word.size();
  while (begin < end && !isWordByte(word[begin])) ++begin;
  while (end > begin && !isWordByte(word[end - 1])) --end;
  return word.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> transcriptWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    for (char& c : word) {
      // Only ASCII letters change; the bytes of a non-ASCII character pass through as they are.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    word = trimmedPunctuation(word);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

DictionaryWords::DictionaryWords(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw PlatformError("cannot read the model's dictionary " + path);
  for (std::string line; std::getline(file, line);) {
    // The head word ends at the first space, tab or '(', so "word(2)  W ER D" adds "word". With
    // none of these, find_first_of gives npos and substr takes the whole line.
    std::size_t end = line.find_first_of(" \t(");
    // An empty line also yields npos, not 0, so it needs its own test.
    if (end == 0 || line.empty()) continue;
    words_.insert(line.substr(0, end));
  }
}

std::optional<std::string> DictionaryWords::firstUnknown(const std::vector<std::string>& words) const {
  for (const std::string& word : words) {
    if (!contains(word)) return word;
  }
  return std::nullopt;
}

}  // namespace tolva::sphinx
