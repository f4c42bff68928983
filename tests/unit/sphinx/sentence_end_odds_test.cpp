// The sentence-end odds from the shipped English language model: high where
// one read sentence meets the next, low inside a sentence.

#include "platform/sphinx/decoder/sentence_end_odds.hpp"

#include <gtest/gtest.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <memory>
#include <optional>
#include <sstream>

namespace tolva::sphinx {
namespace {

// Loads the binary English language model from its fixed install path. If the file cannot be read,
// model stays null, which each test checks before going on.
struct Model {
  Model() {
    logMath = logmath_init(1.0001, 0, 0);
    model = ngram_model_read(nullptr, "/usr/share/pocketsphinx/model/en-us/en-us.lm.bin", NGRAM_AUTO, logMath);
  }
  // Frees the model before the logmath it was read with.
  ~Model() {
    if (model) ngram_model_free(model);
    logmath_free(logMath);
  }
  logmath_t* logMath;
  ngram_model_t* model;
};

// Splits a line on whitespace into TimedWords with only their text set.
std::vector<TimedWord> timedWords(const std::string& line) {
  std::vector<TimedWord> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back({word});
  return words;
}

TEST(SentenceEndOdds, HighBetweenSentencesAndLowInsideThem) {
  Model lm;
  ASSERT_NE(lm.model, nullptr);
  std::vector<TimedWord> words = timedWords("the map was wrong i'm looking forward to the weekend");
  addSentenceEndOdds(lm.model, lm.logMath, words);
  const std::optional<double> between = words[3].sentenceEndOdds;  // "wrong | i'm"
  ASSERT_TRUE(between.has_value());
  EXPECT_GT(*between, 0.0);
  // Every word other than the last (index 9) must have odds at least 2 below the boundary between
  // the two sentences.
  for (std::size_t i : {0, 1, 2, 4, 5, 6, 7, 8}) {
    ASSERT_TRUE(words[i].sentenceEndOdds.has_value()) << words[i].text;
    EXPECT_LT(*words[i].sentenceEndOdds, *between - 2.0) << words[i].text;
  }
  // The last word has no word after it, so it gets no odds.
  EXPECT_FALSE(words.back().sentenceEndOdds.has_value());
}

TEST(SentenceEndOdds, UnknownWordsAndShortListsLeaveNoOdds) {
  Model lm;
  ASSERT_NE(lm.model, nullptr);
  std::vector<TimedWord> words = timedWords("hello qzxqzx there friend");
  addSentenceEndOdds(lm.model, lm.logMath, words);
  EXPECT_FALSE(words[0].sentenceEndOdds.has_value());  // the next word is unknown
  // words[2] gets none either, although neither it nor the word after it is the unknown one.
  EXPECT_FALSE(words[1].sentenceEndOdds.has_value());
  EXPECT_FALSE(words[2].sentenceEndOdds.has_value());
  std::vector<TimedWord> one = timedWords("hello");
  addSentenceEndOdds(lm.model, lm.logMath, one);
  EXPECT_FALSE(one[0].sentenceEndOdds.has_value());
  // There is no expectation here: the test passes when the call returns with a null model without
  // crashing.
  addSentenceEndOdds(nullptr, lm.logMath, words);  // a decoder without a language model
}

}  // namespace
}  // namespace tolva::sphinx
