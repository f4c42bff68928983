#pragma once
// FinalPassBudget: whether dictation can afford to decode an ended utterance
// again before its final goes out. It expects a pass to run as fast, against
// the audio's duration, as the last one did, and no faster than the streaming
// decoder ran over the utterance (which times the machine before the first
// pass, or while passes are skipped); a machine too loaded for a pass is tried
// again after a few utterances, as the expectation eases back.
//
// Thread contract: one thread at a time.

#include <optional>
#include <string_view>

#include "platform/sphinx/decoder/decoder_settings.hpp"

namespace tolva::sphinx {

class FinalPassBudget {
 public:
  explicit FinalPassBudget(const FinalPassSettings& settings)
      : settings_(settings), realTimeFactor_(settings.firstRealTimeFactor) {}

  // Why an utterance of this many seconds, which the streaming decoder
  // decoded at `streamingRealTimeFactor`, must keep its streaming words
  // ("disabled", "long", "slow"), or nothing when the pass fits.
  std::optional<std::string_view> refusal(double utteranceSeconds, double streamingRealTimeFactor = 0);

  // A pass took `passSeconds` over `utteranceSeconds` of audio.
  void record(double passSeconds, double utteranceSeconds);

  // Of the last pass, or the first expectation, eased while passes are skipped.
  double expectedRealTimeFactor() const { return realTimeFactor_; }

 private:
  FinalPassSettings settings_;
  double realTimeFactor_;
};

}  // namespace tolva::sphinx
