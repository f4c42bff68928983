/*
 * Checks transcript shaping. limitSegmentLength cuts each segment longer than the given seconds
 * into pieces at word boundaries and keeps shorter segments as they are. cueWordsOf turns segments
 * into cue words, spreading a segment's text evenly over its time when it has no word list. Pieces
 * keep their sentence form, with a capital and mark only where a sentence begins or ends, and
 * never end on a title. toJson writes a segment, with its words only when it has them.
 */
#include "commands/transcript_shaping.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "output/json_writer.hpp"
#include "text/written_text.hpp"

namespace tolva {
namespace {

Segment timed(const std::string& text, std::vector<Word> words) {
  // The segment spans from its first word's start to its last word's end; words must not be empty.
  return {words.front().start, words.back().end, text, std::move(words)};
}

// The segment a result of these spoken words makes, its words the written
// ones: spoken words 0.3 s long, 0.1 s apart, and a second's pause at "|".
Segment writtenSegment(const std::string& line) {
  std::vector<text::SpokenWord> spoken;
  std::istringstream in(line);
  double at = 0;
  for (std::string word; in >> word;) {
    if (word == "|") {
      at += 1.0;
      continue;
    }
    spoken.push_back({word, at, at + 0.3});
    at += 0.4;
  }
  std::vector<text::WrittenToken> tokens = text::writeText(spoken);
  std::vector<Word> words;
  for (const text::WrittenToken& token : tokens) {
    // Each written token is timed from the start of its first spoken word to the end of its last,
    // with confidence 1.
    words.push_back({token.text, spoken[token.firstWord].start, spoken[token.lastWord].end, 1});
  }
  // The text starts with a space, as the segment texts do throughout.
  return timed(" " + text::joinTokens(tokens), std::move(words));
}

std::vector<std::string> textsOf(const std::vector<Segment>& segments) {
  std::vector<std::string> texts;
  for (const Segment& segment : segments) texts.push_back(segment.text);
  return texts;
}

TEST(TranscriptShaping, PiecesKeepTheirSentenceForm) {
  // A piece that starts a sentence starts with its capital, one that ends a
  // sentence ends with its mark, and no other piece has either.
  struct FormCase {
    const char* spoken;
    double maxSeconds;
    std::vector<std::string> pieces;
  };
  // With words 0.4 s apart, "Can you call john" runs 0 to 1.5 s, within 1.6 s. A fifth word would
  // end at 1.9 s, so the cut falls there, and only the second piece gets the question mark.
  for (const FormCase& c : std::initializer_list<FormCase>{
           {"thank you | see you tomorrow", 1.6, {" Thank you.", " See you tomorrow."}},
           {"can you call john before the meeting", 1.6, {" Can you call john", " before the meeting?"}},
           {"we met at three thirty and then left", 1.6, {" We met", " at 3:30", " and then left."}},
           {"thank you | i will send you the report on monday",
            2,
            {" Thank you.", " I will send", " you the report", " on Monday."}},
           {"please ask mister brown and doctor smith to come in",
            1.6,
            {" Please ask Mr. Brown", " and Dr. Smith", " to come in."}},
       }) {
    EXPECT_EQ(textsOf(limitSegmentLength({writtenSegment(c.spoken)}, c.maxSeconds)), c.pieces) << c.spoken;
  }
  // Without word times, the words spread over the segment's time.
  for (double maxSeconds : {0.5, 1.0, 1.5, 2.0}) {
    // Ten words over four seconds with no word list, cut at four limits. No piece may end on "Mr."
    // or "Dr.".
    Segment plain{0, 4, " Please ask Mr. Brown and Dr. Smith to come in.", std::nullopt};
    for (const std::string& text : textsOf(limitSegmentLength({plain}, maxSeconds))) {
      EXPECT_FALSE(text.ends_with("Mr.") || text.ends_with("Dr.")) << text << " at " << maxSeconds;
    }
  }
}

TEST(TranscriptShaping, LongSegmentsAreCutShortOnesKept) {
  Segment shortOne = timed(" so it goes", {{"so", 0, 0.3, 0.9}, {"it", 0.3, 0.5, 0.9}, {"goes", 0.5, 1, 0.8}});
  Segment longOne = timed(" one two three four",
                          {{"one", 2, 4, 0.9}, {"two", 4.1, 6, 0.5}, {"three", 7, 9, 0.7}, {"four", 9, 11, 0.6}});
  // The first segment lasts 1 s and is kept. The second runs 2 to 11 s: "one two" ends at 6, 4 s
  // after it starts, but adding "three" would reach 9, 7 s, over the 5 s limit. So "three four"
  // becomes a piece of its own from 7 to 11 s, with its two words.
  std::vector<Segment> shaped = limitSegmentLength({shortOne, longOne}, 5);
  ASSERT_EQ(shaped.size(), 3u);
  EXPECT_EQ(shaped[0].text, " so it goes");
  EXPECT_EQ(shaped[1].text, " one two");
  EXPECT_EQ(shaped[1].start, 2);
  EXPECT_EQ(shaped[1].end, 6);
  EXPECT_EQ(shaped[2].text, " three four");
  EXPECT_EQ(shaped[2].words, (std::vector<Word>{{"three", 7, 9, 0.7}, {"four", 9, 11, 0.6}}));
}

TEST(TranscriptShaping, SegmentsWithoutWordsAreCutByTheirTextSpreadOverTime) {
  Segment plain{0, 20, " aaaa bbbb cccc dddd", std::nullopt};
  std::vector<text::CueWord> words = cueWordsOf(plain);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_DOUBLE_EQ(words[0].start, 0);
  EXPECT_DOUBLE_EQ(words[0].end, 4);  // 4 of the 20 characters (a space after each)
  // Each character takes one of the 20 seconds, so after the space at 4 to 5 s, "bbbb" starts at
  // 5.
  EXPECT_DOUBLE_EQ(words[1].start, 5);
  // "aaaa bbbb" ends at 9 s, within 10, but "cccc" would end at 14. That makes two pieces of two
  // words each, still without word lists.
  std::vector<Segment> shaped = limitSegmentLength({plain}, 10);
  ASSERT_EQ(shaped.size(), 2u);
  EXPECT_EQ(shaped[0].text, " aaaa bbbb");
  EXPECT_FALSE(shaped[0].words.has_value());
  // Text of nothing but spaces gives no words.
  EXPECT_TRUE(cueWordsOf(Segment{0, 1, "  ", std::nullopt}).empty());
}

TEST(TranscriptShaping, CueWordsMarkTheEndOfEachSegment) {
  // The empty middle segment adds no word. So "b" and "c", each last in its segment, carry the
  // mark, and "a" does not.
  std::vector<text::CueWord> words = cueWordsOf({timed(" a b", {{"a", 0, 1, 1}, {"b", 1, 2, 1}}),
                                                 Segment{2, 3, "", std::nullopt}, timed(" c", {{"c", 3, 4, 1}})});
  ASSERT_EQ(words.size(), 3u);
  EXPECT_FALSE(words[0].endsSegment);
  EXPECT_TRUE(words[1].endsSegment);
  EXPECT_TRUE(words[2].endsSegment);
}

TEST(TranscriptShaping, SegmentDocumentsCarryWordsOnlyWhenSet) {
  Segment segment{0.5, 1, " hi", std::nullopt};
  // The keys come out in alphabetical order, and "words" is absent while it is unset.
  EXPECT_EQ(writeJsonCompact(toJson(segment)), "{\"end\":1,\"start\":0.5,\"text\":\" hi\"}");
  segment.words = std::vector<Word>{{"hi", 0.5, 1, 0.25}};
  EXPECT_EQ(writeJsonCompact(toJson(segment)),
            "{\"end\":1,\"start\":0.5,\"text\":\" hi\",\"words\":[{\"confidence\":0.25,\"end\":1,\"start\":0.5,"
            "\"word\":\"hi\"}]}");
}

}  // namespace
}  // namespace tolva
