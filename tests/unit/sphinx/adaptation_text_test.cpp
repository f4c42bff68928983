// What adaptation reads from text: a transcript's words as the dictionary
// spells them, the dictionary's words, and bw's report of the utterances it
// could not align.

#include <gtest/gtest.h>

#include "platform/sphinx/adaptation/tool_output.hpp"
#include "platform/sphinx/adaptation/transcript_words.hpp"

namespace tolva::sphinx {
namespace {

TEST(TranscriptWords, LowersCaseAndDropsPunctuationAroundWords) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Could you send me the report by Friday, please?\n",
       {"could", "you", "send", "me", "the", "report", "by", "friday", "please"}},
      {"  \"Don't\" stop -- now!  ", {"don't", "stop", "now"}},
      {"It costs 3 dollars.", {"it", "costs", "3", "dollars"}},
      {"... !? \t", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(transcriptWords(c.text), c.words) << c.text;
}

TEST(DictionaryWords, NamesTheFirstWordItLacks) {
  DictionaryWords dictionary(std::unordered_set<std::string>{"the", "train", "was", "late"});
  EXPECT_EQ(dictionary.firstUnknown({"the", "train", "was", "late"}), std::nullopt);
  EXPECT_EQ(dictionary.firstUnknown({"the", "3", "trains", "was"}), "3");
}

TEST(BwOutput, UtterancesWithAFailedAlignmentAreNamed) {
  // As bw writes them, its buffered standard output after the error lines.
  const std::string output =
      "ERROR: \"backward.c\", line 421: Failed to align audio to trancript: final state of the search is not "
      "reached\n"
      "ERROR: \"baum_welch.c\", line 324: u0003 ignored\n"
      "ERROR: \"baum_welch.c\", line 324: u0011 ignored\n"
      "utt>     0                     u0001  378    0   156 25  10 7 2.527011e-152\n"
      "utt>     2                     u0003  355    0   308 95  utt 0.022x 1.003e\n"
      "WARN: \"accum.c\", line 626: Over 500 senones never occur in the input data.\n";
  EXPECT_EQ(unalignedUtterances(output), (std::set<std::string>{"u0003", "u0011"}));
  EXPECT_EQ(lastErrorLine(output), "ERROR: \"baum_welch.c\", line 324: u0011 ignored");
  EXPECT_TRUE(unalignedUtterances("utt>     0   u0001  466\nINFO: 3 utterances ignored\n").empty());
}

}  // namespace
}  // namespace tolva::sphinx
