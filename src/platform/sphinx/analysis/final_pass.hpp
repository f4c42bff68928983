#pragma once
// FinalPass: dictation's second pass over an ended utterance (see
// FinalPassSettings), on a file analysis decoder that it loads when the first
// utterance ends (the listen service preloads one) and keeps for the session.
// A pass that is refused by its budget, or whose decoder cannot be loaded or
// fails, is logged, and the streaming words stand.
//
// Thread contract: one thread at a time.

#include <functional>
#include <optional>
#include <span>

#include "platform/sphinx/analysis/final_pass_budget.hpp"
#include "platform/sphinx/analysis/utterance_decoding.hpp"
#include "platform/sphinx/decoder/decoder_cache.hpp"

namespace tolva::sphinx {

class FinalPass {
 public:
  using Loader = std::function<DecoderLease()>;
  using Decode = std::function<UtteranceWords(Decoder&, std::span<const std::int16_t>, bool alternatives)>;

  // `load` gives the decoder (and may throw PlatformError); an empty one
  // turns the pass off. `decode` is decodeWords, but for tests.
  FinalPass(Loader load, const FinalPassSettings& settings, Decode decode = decodeWords);

  // The utterance's words, their frames counted from its first sample, or
  // nothing when its streaming words must stand. `streamingRealTimeFactor`:
  // how fast the streaming decoder got through it (wall seconds per second).
  std::optional<UtteranceWords> decode(std::span<const std::int16_t> utterance, bool alternatives,
                                       double streamingRealTimeFactor = 0);

 private:
  bool haveDecoder();

  Loader load_;
  Decode decode_;
  FinalPassBudget budget_;
  DecoderLease decoder_;
  bool unavailable_ = false;  // its decoder could not be loaded or failed
};

}  // namespace tolva::sphinx
