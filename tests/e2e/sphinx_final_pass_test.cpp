// Dictation's second pass on a real decoder: a machine that cannot keep up
// keeps the streaming words, and one that recovers gets its passes back.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/sphinx_test_engine.hpp"
#include "platform/sphinx/analysis/final_pass.hpp"
#include "support/librivox_clips.hpp"

namespace tolva::sphinx {
namespace {

using namespace tolva::sphinx::testing;

struct PassRig {
  DecoderCache cache;
  store::ModelFiles files = *TestModelStore().installedModel(Locale("en_US"));
  int loads = 0;

  FinalPass::Loader loader() {
    return [this] {
      ++loads;
      return cache.acquire(files, DecoderKind::wholeUtterance);
    };
  }
};

TEST(SphinxFinalPass, ASlowedDecoderKeepsTheStreamingWordsUntilTheMachineRecovers) {
  PassRig rig;
  std::vector<std::int16_t> clip = tolva::test::librivoxSamples(tolva::test::librivoxClipNumbers().at(1));
  double clipSeconds = static_cast<double>(clip.size()) / Decoder::sampleRate;
  bool slow = true;
  // As slow as the audio is long, on any machine: a real-time factor of 1 at least.
  auto slowedDecode = [&](Decoder& decoder, std::span<const std::int16_t> samples, bool alternatives) {
    if (slow) std::this_thread::sleep_for(std::chrono::duration<double>(clipSeconds));
    return decodeWords(decoder, samples, alternatives);
  };
  FinalPassSettings settings{.enabled = true, .maxSeconds = 1e9, .maxRealTimeFactor = 0.5, .firstRealTimeFactor = 0.15};
  FinalPass pass(rig.loader(), settings, slowedDecode);

  std::optional<UtteranceWords> first = pass.decode(clip, true);
  ASSERT_TRUE(first) << "nothing is known about the machine yet";
  EXPECT_FALSE(first->words.empty());
  EXPECT_GE(first->alternatives, 1);
  slow = false;
  EXPECT_FALSE(pass.decode(clip, false)) << "the last pass ran at real time or slower";
  // The expectation eases from 1 or more by 0.7 per skipped utterance, so a
  // pass is tried again within a few.
  int skipped = 1;
  std::optional<UtteranceWords> again;
  while (!(again = pass.decode(clip, false)) && skipped < 20) ++skipped;
  ASSERT_TRUE(again);
  EXPECT_GE(skipped, 2);
  EXPECT_EQ(resultText(again->words), resultText(first->words));
  EXPECT_EQ(rig.loads, 1) << "one decoder serves the session";
}

TEST(SphinxFinalPass, ADecoderThatCannotLoadIsTriedOnce) {
  int loads = 0;
  FinalPass pass(
      [&]() -> DecoderLease {
        ++loads;
        throw PlatformError("no model");
      },
      FinalPassSettings{});
  std::vector<std::int16_t> silence(Decoder::sampleRate, 0);
  EXPECT_FALSE(pass.decode(silence, false));
  EXPECT_FALSE(pass.decode(silence, false));
  EXPECT_EQ(loads, 1);
  FinalPass none({}, FinalPassSettings{});
  EXPECT_FALSE(none.decode(silence, false));
}

}  // namespace
}  // namespace tolva::sphinx
