// Profile names are file names of their own: nothing that leaves a
// directory, hides, or needs quoting.

#include <gtest/gtest.h>

#include "platform/speaker_profiles.hpp"

namespace tolva {
namespace {

TEST(ProfileName, LettersDigitsDotsUnderscoresAndHyphensUpTo64) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"alice", true},
      {"Bob.2-home_mic", true},
      {std::string(64, 'a'), true},
      {"", false},
      {std::string(65, 'a'), false},
      {".hidden", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"with space", false},
      {"caf\xC3\xA9", false},
      {std::string("nul\0x", 5), false},
      {"-starts-with-hyphen", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isProfileName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace tolva
