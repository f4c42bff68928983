#include "platform/sphinx/decoder/sentence_end_odds.hpp"

#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <array>
#include <optional>

namespace tolva::sphinx {
namespace {

class Odds {
 public:
  Odds(ngram_model_t* model, logmath_t* logMath)
      : model_(model),
        logMath_(logMath),
        sentenceStart_(ngram_wid(model, "<s>")),
        sentenceEnd_(ngram_wid(model, "</s>")) {}

  bool usable() const { return sentenceStart_ != NGRAM_INVALID_WID && sentenceEnd_ != NGRAM_INVALID_WID; }

  int32 wordId(const std::string& word) { return ngram_wid(model_, word.c_str()); }

  // The odds of an end after ids[i], where ids holds the sentence's words
  // and any of them may be unknown.
  std::optional<double> after(const std::vector<int32>& ids, std::size_t i) {
    std::size_t next = i + 1;
    std::size_t afterNext = next + 1 < ids.size() ? next + 1 : next;
    for (std::size_t k = i == 0 ? 0 : i - 1; k <= afterNext; ++k) {
      if (ids[k] == NGRAM_INVALID_WID) return std::nullopt;
    }
    int32 previous = i == 0 ? sentenceStart_ : ids[i - 1];
    double ending = logProb(sentenceEnd_, previous, ids[i]) + logProb(ids[next], sentenceEnd_, sentenceStart_);
    double going = logProb(ids[next], previous, ids[i]);
    if (afterNext != next) {
      ending += logProb(ids[afterNext], sentenceStart_, ids[next]);
      going += logProb(ids[afterNext], ids[i], ids[next]);
    }
    return ending - going;
  }

 private:
  // ln P(word | first second), backing off as the model does; the history
  // "</s> <s>" stands for a fresh sentence.
  double logProb(int32 word, int32 first, int32 second) {
    std::array<int32, 2> history{second, first};  // the nearest word first
    int32 order = second == sentenceStart_ && first == sentenceEnd_ ? 1 : 2;
    int32 used = 0;
    return logmath_log_to_ln(logMath_, ngram_ng_prob(model_, word, history.data(), order, &used));
  }

  ngram_model_t* model_;
  logmath_t* logMath_;
  int32 sentenceStart_;
  int32 sentenceEnd_;
};

}  // namespace

void addSentenceEndOdds(ngram_model_t* model, logmath_t* logMath, std::vector<TimedWord>& words) {
  if (!model || !logMath || words.size() < 2) return;
  Odds odds(model, logMath);
  if (!odds.usable()) return;
  std::vector<int32> ids;
  ids.reserve(words.size());
  for (const TimedWord& word : words) ids.push_back(odds.wordId(word.text));
  for (std::size_t i = 0; i + 1 < words.size(); ++i) words[i].sentenceEndOdds = odds.after(ids, i);
}

}  // namespace tolva::sphinx
