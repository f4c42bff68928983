/*
 * Checks how writeText handles titles. A spoken or abbreviated title followed by a name is written
 * as its abbreviation, and the name is capitalised. A title with no name after it stays an
 * ordinary word. isTitle accepts only the exact written abbreviations. writtenAsName answers for
 * names that are also common words, which are kept out of the casing lexicon. writtenLine times
 * each spoken word and returns the joined written text.
 */
#include "text/titles.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "text/casing_lexicon.hpp"
#include "text/written_text.hpp"

namespace tolva::text {
namespace {

// Spoken words from "word word | word": words 0.3 s long, 0.1 s apart, and a
// second's pause at each "|".
std::string writtenLine(const std::string& line) {
  std::vector<SpokenWord> words;
  std::istringstream in(line);
  double at = 0;
  for (std::string word; in >> word;) {
    if (word == "|") {
      at += 1.0;
      continue;
    }
    // For "a | b", a runs 0 to 0.3 s and b 1.4 to 1.7 s, a gap of 1.1 s.
    words.push_back({word, at, at + 0.3});
    at += 0.4;
  }
  return joinTokens(writeText(words));
}

struct TitledCase {
  const char* spoken;
  const char* written;
};

TEST(Titles, NamesAfterTitlesTakeCapitals) {
  // The name after a title is capitalised even when it is a common word or stays lowercase
  // elsewhere, as "brown" and "john" do. "will" after "smith" stays a verb, and "mr" before "and
  // mrs brown" is abbreviated too.
  for (const TitledCase& c : std::initializer_list<TitledCase>{
           {"please ask mister brown and doctor smith", "Please ask Mr. Brown and Dr. Smith."},
           {"and mr john guess what", "And Mr. John guess what."},
           {"mister john smith said hello", "Mr. John Smith said hello."},
           {"doctor smith will see you now", "Dr. Smith will see you now."},
           {"ms young left early", "Ms. Young left early."},
           {"mister brown paints", "Mr. Brown paints."},
           {"missus brown's cat", "Mrs. Brown's cat."},
           {"professor green teaches", "Prof. Green teaches."},
           {"dr. jones may call", "Dr. Jones may call."},
           {"mr and mrs brown came", "Mr. and Mrs. Brown came."},
           {"mister johnson called", "Mr. Johnson called."},
           // A pause after the title ends no sentence.
           {"ask mister | brown", "Ask Mr. Brown."},
       }) {
    EXPECT_EQ(writtenLine(c.spoken), c.written) << c.spoken;
  }
}

TEST(Titles, SpokenTitlesStayWordsWhereNoNameFollows) {
  // Only the sentence-start capital applies here, and "who" after "doctor" is not taken as a name.
  for (const TitledCase& c : std::initializer_list<TitledCase>{
           {"the doctor said so", "The doctor said so."},
           {"the doctor will see you", "The doctor will see you."},
           {"ask the professor", "Ask the professor."},
           {"pay the doctor bill", "Pay the doctor bill."},
           {"doctor who", "Doctor who."},
           {"hey mister", "Hey mister."},
           {"mister and missus", "Mister and missus."},
       }) {
    EXPECT_EQ(writtenLine(c.spoken), c.written) << c.spoken;
  }
}

TEST(Titles, TitlesAreTheWrittenAbbreviations) {
  for (const char* title : {"Mr.", "Mrs.", "Ms.", "Dr.", "Prof."}) EXPECT_TRUE(isTitle(title)) << title;
  // Case, the single period and the exact list all count: "St." ends in a period but is not
  // listed.
  for (const char* other : {"Mr", "mr.", "Mr..", "Doctor", "St.", "end.", ""}) EXPECT_FALSE(isTitle(other)) << other;
}

TEST(Titles, TheWordListWritesNamesAlsoInLowerCase) {
  for (const char* name : {"brown", "smith", "smith's", "john", "will", "paris", "johnson"}) {
    EXPECT_TRUE(writtenAsName(name)) << name;
  }
  for (const char* word : {"guess", "the", "said", "", "zzzz", "'s"}) EXPECT_FALSE(writtenAsName(word)) << word;
  // The names that are also common words stay out of the casing lexicon.
  EXPECT_EQ(lexiconCasing("brown"), std::nullopt);
  // There are more than 500 such words.
  EXPECT_GT(namesAlsoLowerSize, 500u);
}

}  // namespace
}  // namespace tolva::text
