#pragma once
// The words of an enrollment transcript as the model's dictionary spells
// them, and the check that the dictionary knows each one.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tolva::sphinx {

// The words of a transcript: split at white space, ASCII letters lowered,
// punctuation around a word dropped (an apostrophe inside one stays: "don't").
std::vector<std::string> transcriptWords(const std::string& text);

// The words of a pronunciation dictionary ("word  P H O N E S" a line;
// alternatives "word(2)" count as the word).
class DictionaryWords {
 public:
  // Throws PlatformError when the file cannot be read.
  explicit DictionaryWords(const std::string& path);
  explicit DictionaryWords(std::unordered_set<std::string> words) : words_(std::move(words)) {}

  bool contains(const std::string& word) const { return words_.count(word) != 0; }
  // The first word the dictionary lacks, or nothing.
  std::optional<std::string> firstUnknown(const std::vector<std::string>& words) const;

 private:
  std::unordered_set<std::string> words_;
};

}  // namespace tolva::sphinx
