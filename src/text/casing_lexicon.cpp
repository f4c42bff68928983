/*
 * Looks up lower-case words in the generated name lists by binary search, lowering each entry
 * before comparing, and returns the entry's own spelling. lexiconCasing also tries the word
 * without a trailing 's; writtenAsName accepts a match in either list.
 */
#include "text/casing_lexicon.hpp"

#include <algorithm>

namespace tolva::text {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The entry compared with a lower-case word, ignoring the entry's case.
bool entryBefore(std::string_view entry, std::string_view word) {
  return std::lexicographical_compare(entry.begin(), entry.end(), word.begin(), word.end(), [](char a, char b) {
    // Both sides are lowered, which keeps the comparison consistent with entries sorted by their
    // lower-case spelling.
    return static_cast<unsigned char>(lower(a)) < static_cast<unsigned char>(lower(b));
  });
}

bool entryIs(std::string_view entry, std::string_view word) {
  return entry.size() == word.size() &&
         std::equal(entry.begin(), entry.end(), word.begin(), [](char a, char b) { return lower(a) == b; });
}

std::optional<std::string_view> find(std::string_view word, const char* const* entries, std::size_t size) {
  const char* const* end = entries + size;
  const char* const* found = std::lower_bound(entries, end, word, entryBefore);
  if (found == end || !entryIs(*found, word)) return std::nullopt;
  return std::string_view(*found);
}

}  // namespace

std::optional<std::string> lexiconCasing(std::string_view word) {
  if (std::optional<std::string_view> entry = find(word, casingLexiconEntries, casingLexiconSize)) {
    return std::string(*entry);
  }
  // The word must be longer than two characters so that a bare "'s" is not searched as an empty
  // word.
  if (word.size() > 2 && word.ends_with("'s")) {
    if (std::optional<std::string_view> entry =
            find(word.substr(0, word.size() - 2), casingLexiconEntries, casingLexiconSize)) {
      return std::string(*entry) + "'s";
    }
  }
  return std::nullopt;
}

bool writtenAsName(std::string_view word) {
  if (word.size() > 2 && word.ends_with("'s")) word.remove_suffix(2);
  return lexiconCasing(word) || find(word, namesAlsoLowerEntries, namesAlsoLowerSize);
}

}  // namespace tolva::text
