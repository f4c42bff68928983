/*
 * Picks and applies the style of result texts. The environment variable is parsed, and an unknown
 * value falls back to written text with one log line. Decoder words become spoken words timed in
 * seconds. ResultTextWriter turns a word list into result text in its style and regroups per-word
 * timings to match the written tokens. resultTextWriter prefers the settings' style and reads the
 * environment only when none is set.
 */
#include "platform/sphinx/decoder/result_text_style.hpp"

#include <algorithm>
#include <cstdlib>

#include "output/log.hpp"
#include "platform/sphinx/decoder/decoder.hpp"

namespace tolva::sphinx {
namespace {

// Enough of a rejected value to recognise it in the log.
constexpr std::size_t loggedValueBytes = 40;

// A word "hello" on frames 10 to 25 with odds -1.5 gives " hello@10-25~-1.500000"; words without
// odds omit the "~" part.
std::string timedWordsText(const std::vector<TimedWord>& words) {
  std::string text;
  for (const TimedWord& word : words) {
    text += ' ' + word.text + '@' + std::to_string(word.startFrame) + '-' + std::to_string(word.endFrame);
    if (word.sentenceEndOdds) text += '~' + std::to_string(*word.sentenceEndOdds);
  }
  return text;
}

}  // namespace

std::optional<TextStyle> parseTextStyle(std::string_view value) {
  if (value == "raw") return TextStyle::raw;
  if (value == "formatted") return TextStyle::formatted;
  return std::nullopt;
}

TextStyle textStyleFromEnvironment() {
  const char* value = std::getenv(textStyleVariable);
  // Unset and empty both give written text without a log line.
  if (!value || !*value) return TextStyle::formatted;
  if (std::optional<TextStyle> style = parseTextStyle(value)) return *style;
  // Only the first 40 bytes of the value are logged.
  std::string shown(std::string_view(value).substr(0, loggedValueBytes));
  log("speech.textIgnored", {{"variable", textStyleVariable}, {"value", shown}, {"text", "formatted"}});
  return TextStyle::formatted;
}

std::vector<text::SpokenWord> spokenWords(const std::vector<TimedWord>& words) {
  std::vector<text::SpokenWord> spoken;
  spoken.reserve(words.size());
  for (const TimedWord& word : words) {
    // Frames become seconds: at 100 frames a second, frame 250 gives 2.5 s.
    spoken.push_back({word.text, static_cast<double>(word.startFrame) / Decoder::framesPerSecond,
                      static_cast<double>(word.endFrame) / Decoder::framesPerSecond, word.sentenceEndOdds});
  }
  return spoken;
}

std::string ResultTextWriter::operator()(const std::vector<TimedWord>& words, text::LastSentence last) const {
  // Raw and timed words return at once; formatted leaves the switch for written text.
  switch (style_) {
    case TextStyle::raw:
      return resultText(words);
    case TextStyle::timedWords:
      return timedWordsText(words);
    case TextStyle::formatted:
      break;
  }
  std::vector<text::WrittenToken> tokens = text::writeText(spokenWords(words), written_, last);
  // The leading space is added only when there are tokens, so no words give an empty text.
  return tokens.empty() ? std::string() : ' ' + text::joinTokens(tokens);
}

std::vector<WordTiming> ResultTextWriter::writtenWords(const std::vector<TimedWord>& words,
                                                       std::vector<WordTiming> timings) const {
  // Timings pass through unchanged unless the style is formatted and there is one timing per
  // decoder word.
  if (style_ != TextStyle::formatted || timings.size() != words.size()) return timings;
  std::vector<WordTiming> written;
  for (const text::WrittenToken& token : text::writeText(spokenWords(words), written_)) {
    // Each entry takes the first word's start and the last word's end, and the lowest confidence
    // over its words: a token over words with 0.9 and 0.6 gets 0.6.
    WordTiming entry{token.text, timings[token.firstWord].start, timings[token.lastWord].end,
                     timings[token.firstWord].confidence};
    for (std::size_t i = token.firstWord; i <= token.lastWord; ++i) {
      entry.confidence = std::min(entry.confidence, timings[i].confidence);
    }
    written.push_back(std::move(entry));
  }
  return written;
}

ResultTextWriter resultTextWriter(const ResultTextSettings& settings) {
  // With no style in the settings, the environment is read on every call, so an invalid value is
  // logged each time a writer is made.
  return {settings.style ? *settings.style : textStyleFromEnvironment(), settings.written};
}

}  // namespace tolva::sphinx
