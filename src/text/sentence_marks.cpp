/*
 * Splits the written tokens into sentences, capitalising each sentence's first token and closing
 * it with a period or a question mark. A sentence ends before a token when the pause before it is
 * long enough, or when the recogniser's sentence-end odds plus the weighted pause reach the
 * threshold, except after a title. The mark is chosen from the sentence's recognised words, and
 * the last sentence stays unmarked when it is open.
 */
#include "text/sentence_marks.hpp"

#include <set>
#include <string_view>

#include "text/titles.hpp"

namespace tolva::text {
namespace {

const std::set<std::string_view> questionWords{"what", "who", "whom", "whose", "which", "why"};
// Questions when a verb or a measure follows: "how do", "when is", "how
// many"; not "when you get home".
const std::set<std::string_view> questionWordsBeforeVerb{"how", "when", "where"};

const std::set<std::string_view> auxiliaries{
    "can",    "could",   "will",    "would",  "shall",    "should",    "do",      "does",  "did",
    "is",     "are",     "was",     "were",   "have",     "has",       "had",     "may",   "might",
    "must",   "am",      "can't",   "won't",  "don't",    "doesn't",   "didn't",  "isn't", "aren't",
    "wasn't", "weren't", "haven't", "hasn't", "wouldn't", "shouldn't", "couldn't"};

const std::set<std::string_view> subjects{
    "i",     "you",   "we",     "they",    "he",      "she",      "it",       "there",      "this",     "that",
    "these", "those", "your",   "my",      "our",     "his",      "her",      "their",      "the",      "a",
    "an",    "one",   "anyone", "anybody", "someone", "somebody", "everyone", "everything", "anything", "something"};

const std::set<std::string_view> howMeasures{"much", "many", "long", "far", "often", "old", "about"};

bool sentenceEndsBefore(const std::vector<WrittenToken>& tokens, std::size_t i, const std::vector<SpokenWord>& words,
                        const WrittenTextSettings& settings) {
  // Needs i ≥ 1: the pause runs from the previous token's last word to this token's first word.
  const SpokenWord& before = words[tokens[i - 1].lastWord];
  double pause = words[tokens[i].firstWord].start - before.end;
  if (pause >= settings.sentencePauseSeconds) return true;
  // Odds of 0.4, a weight of 1, a pause of 0.3 and a threshold of 0.6 give 0.7, so a sentence
  // ends. Without odds, only the pause counts.
  return before.sentenceEndOdds && *before.sentenceEndOdds + settings.pauseWeight * pause >= settings.oddsThreshold;
}

void capitaliseFirst(std::string& text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
}

// Writes the sentence of tokens [first, last]: a capital, and its mark when
// it is closed.
void markSentence(std::vector<WrittenToken>& tokens, std::size_t first, std::size_t last,
                  const std::vector<SpokenWord>& words, LastSentence ending = LastSentence::closed) {
  capitaliseFirst(tokens[first].text);
  if (ending == LastSentence::open) return;
  std::vector<std::string> spoken;
  // The question test reads the recognised words, not the written tokens, so rewritten tokens do
  // not affect it.
  for (std::size_t w = tokens[first].firstWord; w <= tokens[last].lastWord; ++w) spoken.push_back(words[w].text);
  tokens[last].text += isQuestion(spoken) ? '?' : '.';
}

}  // namespace

bool isQuestion(const std::vector<std::string>& sentence) {
  if (sentence.size() < 2) return false;
  const std::string& first = sentence[0];
  const std::string& second = sentence[1];
  if (questionWords.contains(first)) return true;
  if (questionWordsBeforeVerb.contains(first)) {
    // "how many" and "when is" are questions; "when you" is not.
    return auxiliaries.contains(second) || (first == "how" && howMeasures.contains(second));
  }
  // "can you" or "is there" opens a question.
  return auxiliaries.contains(first) && subjects.contains(second);
}

void writeSentenceMarks(std::vector<WrittenToken>& tokens, const std::vector<SpokenWord>& words,
                        const WrittenTextSettings& settings, LastSentence last) {
  if (tokens.empty()) return;
  std::size_t first = 0;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // A speaker may pause after "Mr." before the name: no sentence ends there.
    if (!sentenceEndsBefore(tokens, i, words, settings) || isTitle(tokens[i - 1].text)) continue;
    markSentence(tokens, first, i - 1, words);
    first = i;
  }
  // The final sentence gets its mark only if `last` says it is closed.
  markSentence(tokens, first, tokens.size() - 1, words, last);
}

}  // namespace tolva::text
