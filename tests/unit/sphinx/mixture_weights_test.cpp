// The sendump conversion: quantised -log weights back to weights that sum to
// 1 over the codewords, in the layout bw reads, with the checksum its reader
// verifies; malformed files are refused with a reason.

#include "platform/sphinx/adaptation/mixture_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/platform_error.hpp"

namespace tolva::sphinx {
namespace {

void appendWord(std::string& out, std::uint32_t word, bool swapped) {
  if (swapped) word = __builtin_bswap32(word);
  out.append(reinterpret_cast<const char*>(&word), 4);
}

void appendString(std::string& out, const std::string& text, bool swapped) {
  appendWord(out, static_cast<std::uint32_t>(text.size()), swapped);
  out += text;
}

// A sendump of 2 features, 3 codewords and 2 senones in the older layout the
// en-us model uses (dimensions after the header), with the padding string
// that has no NUL. bytes[f][k][s] = f + k * 10 + s.
std::string smallSendump(bool swapped = false) {
  std::string out;
  appendString(out, std::string("BEGIN FILE FORMAT DESCRIPTION") + '\0', swapped);
  appendString(out, std::string("feature_count 2") + '\0', swapped);
  appendString(out, "!!", swapped);
  appendWord(out, 0, swapped);
  appendWord(out, 3, swapped);  // codewords
  appendWord(out, 2, swapped);  // senones
  for (int f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) {
      for (int s = 0; s < 2; ++s) out += static_cast<char>(f + k * 10 + s);
    }
  }
  return out;
}

TEST(MixtureWeights, SendumpWeightsAreNormalisedOverTheCodewords) {
  MixtureWeights weights = weightsFromSendump(smallSendump());
  ASSERT_EQ(weights.senones, 2);
  ASSERT_EQ(weights.features, 2);
  ASSERT_EQ(weights.codewords, 3);
  const double step = 1024 * std::log(1.0001);
  for (int s = 0; s < 2; ++s) {
    for (int f = 0; f < 2; ++f) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += weights.at(s, f, k);
      EXPECT_NEAR(sum, 1.0, 1e-6);
      // Ten quantisation steps apart from one codeword to the next.
      EXPECT_NEAR(std::log(weights.at(s, f, 0) / weights.at(s, f, 1)), 10 * step, 1e-4);
    }
  }
}

TEST(MixtureWeights, AByteSwappedSendumpReadsTheSame) {
  EXPECT_EQ(weightsFromSendump(smallSendump(true)).values, weightsFromSendump(smallSendump()).values);
}

TEST(MixtureWeights, TheFileHasTheHeaderTheDimensionsTheWeightsAndTheirChecksum) {
  MixtureWeights weights = weightsFromSendump(smallSendump());
  std::string file = mixtureWeightsFile(weights);
  const std::string header = "s3\nversion 1.0\nchksum0 yes\nendhdr\n";
  ASSERT_EQ(file.substr(0, header.size()), header);
  std::vector<std::uint32_t> words((file.size() - header.size()) / 4);
  ASSERT_EQ(words.size() * 4, file.size() - header.size());
  std::memcpy(words.data(), file.data() + header.size(), words.size() * 4);
  ASSERT_EQ(words.size(), 1 + 4 + 12 + 1u);
  EXPECT_EQ(words[0], 0x11223344u);
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin() + 1, words.begin() + 5),
            (std::vector<std::uint32_t>{2, 2, 3, 12}));
  float first = 0;
  std::memcpy(&first, &words[5], 4);
  EXPECT_EQ(first, weights.values[0]);
  EXPECT_EQ(words.back(), parameterChecksum(words.data() + 1, words.size() - 2));
}

TEST(MixtureWeights, TheChecksumRotatesAndAdds) {
  const std::uint32_t words[] = {1, 2};
  // ((0 rot) + 1) rotated by 20 bits left, plus 2.
  EXPECT_EQ(parameterChecksum(words, 2), (1u << 20) + 2);
}

TEST(MixtureWeights, MalformedSendumpsAreRefused) {
  std::string good = smallSendump();
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string hugeDimensions = good.substr(0, good.size() - 12 - 8);
  appendWord(hugeDimensions, 1 << 20, false);
  appendWord(hugeDimensions, 1 << 20, false);
  const Case cases[] = {
      {"empty", ""},
      {"truncated weights", good.substr(0, good.size() - 1)},
      {"no header length", std::string(4, '\xff')},
      {"dimensions past any model", hugeDimensions},
  };
  for (const Case& c : cases) EXPECT_THROW(weightsFromSendump(c.bytes), PlatformError) << c.name;
}

}  // namespace
}  // namespace tolva::sphinx
