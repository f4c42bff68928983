/*
 * Checks how configValue reads the default-locale key out of config text. Spaces around the key
 * and value and a trailing carriage return are trimmed, and the last assignment wins. Commented,
 * empty, misspelled or absent keys give no value.
 */
#include "app/default_locale.hpp"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(DefaultLocale, TheConfigFilesLastLineOfTheKeyWins) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The last case passes its length so the leading NUL stays in the string: three bytes of junk
  // line, then 25 for the assignment, make 28.
  for (const Case& c : {
           Case{"", std::nullopt},
           Case{"TOLVA_SPEECH_LOCALE=en-US", "en-US"},
           Case{"  TOLVA_SPEECH_LOCALE = en-US \r\n", "en-US"},
           Case{"TOLVA_SPEECH_LOCALE=de-DE\nTOLVA_SPEECH_LOCALE=en-GB\n", "en-GB"},
           Case{"# TOLVA_SPEECH_LOCALE=en-US\n", std::nullopt},
           Case{"TOLVA_SPEECH_LOCALE=\n", std::nullopt},
           Case{"TOLVA_SPEECH_LOCALES=en-US\nOTHER=x\nnonsense\n", std::nullopt},
           Case{std::string("\0\xff\nTOLVA_SPEECH_LOCALE=en-US", 28), "en-US"},
       }) {
    // The text is printed with each failure because several cases hold control or non-ASCII bytes.
    EXPECT_EQ(configValue(c.text, defaultLocaleVariable), c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tolva
