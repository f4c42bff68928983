/*
 * Writes spoken and abbreviated titles and capitalizes the names after them, in place on the
 * tokens. writeTitles walks each token that has a successor. For an abbreviated title, titleAt
 * decides from the word alone; for a spoken one it also looks back for a determiner and ahead for
 * a word the casing lexicon writes as a name. A found title capitalizes the next token unless it
 * is a function word, and the token after that only if the lexicon writes it as a name.
 */
#include "text/titles.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "text/casing_lexicon.hpp"

namespace tolva::text {
namespace {

// Titles always abbreviated, and those abbreviated only before a name.
const std::map<std::string_view, std::string_view> shortTitles{
    {"mr", "Mr."},  {"mr.", "Mr."}, {"mrs", "Mrs."}, {"mrs.", "Mrs."},  {"ms", "Ms."},
    {"ms.", "Ms."}, {"dr", "Dr."},  {"dr.", "Dr."},  {"prof", "Prof."}, {"prof.", "Prof."}};
const std::map<std::string_view, std::string_view> spokenTitles{
    {"mister", "Mr."}, {"missus", "Mrs."}, {"doctor", "Dr."}, {"professor", "Prof."}};

// After these a spoken title is a noun: "the doctor", "my professor".
const std::set<std::string_view> determiners{"a",   "an",   "the", "this",    "that",  "my",    "your",
                                             "his", "her",  "its", "our",     "their", "every", "each",
                                             "any", "some", "no",  "another", "whose", "which", "what"};

// Words that are no name after a title, though the word list may write some
// of them as one ("Will", "May", "Sat"): function words, and verbs that
// commonly follow a name.
const std::set<std::string_view> notNames{
    "a",       "an",      "the",     "this",   "that",    "these",  "those",  "my",      "your",    "his",    "her",
    "its",     "our",     "their",   "some",   "any",     "no",     "every",  "each",    "all",     "both",   "either",
    "neither", "such",    "what",    "which",  "whose",   "who",    "whom",   "i",       "me",      "you",    "he",
    "him",     "she",     "it",      "we",     "us",      "they",   "them",   "one",     "about",   "above",  "across",
    "after",   "against", "along",   "among",  "around",  "at",     "before", "behind",  "below",   "beside", "between",
    "beyond",  "by",      "down",    "during", "for",     "from",   "in",     "inside",  "into",    "like",   "near",
    "of",      "off",     "on",      "onto",   "out",     "over",   "past",   "since",   "through", "till",   "to",
    "toward",  "under",   "until",   "up",     "upon",    "with",   "within", "without", "and",     "or",     "but",
    "nor",     "so",      "yet",     "if",     "because", "though", "while",  "unless",  "than",    "then",   "as",
    "when",    "where",   "why",     "how",    "am",      "is",     "are",    "was",     "were",    "be",     "been",
    "being",   "have",    "has",     "had",    "do",      "does",   "did",    "can",     "could",   "will",   "would",
    "shall",   "should",  "may",     "might",  "must",    "can't",  "won't",  "don't",   "doesn't", "didn't", "isn't",
    "aren't",  "wasn't",  "weren't", "not",    "also",    "too",    "very",   "just",    "only",    "even",   "still",
    "again",   "now",     "here",    "there",  "please",  "yes",    "okay",   "oh",      "well",    "more",   "rather",
    "said",    "says",    "told",    "asked",  "sat",     "set",    "sang",   "drew",    "left",    "tell",   "hope",
    "love",    "begin",   "born",    "dare",   "lie",     "ride",   "wake",   "wash",    "wed"};

// Drops a possessive "'s" so that "will's" is looked up as "will"; a bare "'s" is kept, since
// stripping it would leave nothing.
std::string_view stemOf(std::string_view word) {
  return word.ends_with("'s") && word.size() > 2 ? word.substr(0, word.size() - 2) : word;
}

// A token that is one spoken word, written as it was spoken or with a
// capital: no number, no mark.
bool isWord(const WrittenToken& token, const std::vector<std::string>& words) {
  // A token spanning several spoken words, as number writing makes, is never a word here.
  if (token.firstWord != token.lastWord) return false;
  const std::string& word = words[token.firstWord];
  if (word.empty() || token.text.size() != word.size()) return false;
  if (!std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; })) {
    return false;
  }
  // Setting bit 0x20 lowers an ASCII capital and leaves lower-case letters and the apostrophe
  // unchanged, so with the equal sizes checked above, "Smith" and "smith" both match the spoken
  // "smith".
  return std::equal(word.begin(), word.end(), token.text.begin(),
                    [](char spoken, char written) { return spoken == (written | 0x20); });
}

bool mayBeName(const WrittenToken& token, const std::vector<std::string>& words) {
  // The looser test, applied to the word right after a title: no lexicon lookup, only the
  // exclusion of function words and common verbs.
  return isWord(token, words) && !notNames.contains(stemOf(words[token.firstWord]));
}

bool isName(const WrittenToken& token, const std::vector<std::string>& words) {
  // The stricter test: the casing lexicon must also write the word as a name. titleAt uses it to
  // accept a spoken title, and writeTitles uses it for a second name word.
  return mayBeName(token, words) && writtenAsName(words[token.firstWord]);
}

void writeName(WrittenToken& token, const std::string& word) {
  // The lexicon's casing wins, so a name with inner capitals keeps them; otherwise only the first
  // letter is raised.
  if (std::optional<std::string> written = lexiconCasing(word)) {
    token.text = *written;
  } else {
    token.text = word;
    token.text[0] = static_cast<char>(token.text[0] - 'a' + 'A');
  }
}

// How the token at `at`, followed by another, is written as a title, or
// nothing when it is none.
std::optional<std::string_view> titleAt(const std::vector<WrittenToken>& tokens, const std::vector<std::string>& words,
                                        std::size_t at) {
  if (tokens[at].firstWord != tokens[at].lastWord) return std::nullopt;
  const std::string& word = words[tokens[at].firstWord];
  // Abbreviated titles need no name after them: "mr and mrs smith" gives "Mr. and Mrs. Smith".
  if (auto found = shortTitles.find(word); found != shortTitles.end()) return found->second;
  auto spoken = spokenTitles.find(word);
  if (spoken == spokenTitles.end()) return std::nullopt;
  // The determiner test reads the previous token's last spoken word, so "the doctor smith" keeps
  // "doctor".
  bool noun = at > 0 && determiners.contains(words[tokens[at - 1].lastWord]);
  // Reading tokens[at + 1] needs a following token, which the loop bound in writeTitles provides;
  // "doctor who" stays a noun because "who" is in notNames.
  if (noun || !isName(tokens[at + 1], words)) return std::nullopt;
  return spoken->second;
}

}  // namespace

bool isTitle(std::string_view written) {
  return std::any_of(shortTitles.begin(), shortTitles.end(),
                     [&](const auto& title) { return title.second == written; });
}

void writeTitles(std::vector<WrittenToken>& tokens, const std::vector<std::string>& words) {
  // Stopping one short of the end means a last token is never written as a title.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::optional<std::string_view> title = titleAt(tokens, words, i);
    if (!title) continue;
    tokens[i].text = *title;
    // The title is written even when no name follows, but a function word after it keeps its case.
    if (!mayBeName(tokens[i + 1], words)) continue;
    writeName(tokens[i + 1], words[tokens[i + 1].firstWord]);
    // "mr john smith said" gives "Mr. John Smith said" when the lexicon writes "smith" as a name;
    // at most two tokens after a title change.
    if (i + 2 < tokens.size() && isName(tokens[i + 2], words)) writeName(tokens[i + 2], words[tokens[i + 2].firstWord]);
  }
}

}  // namespace tolva::text
