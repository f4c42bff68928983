/*
 * Runs dictation's second pass, asking the budget first and loading the decoder only when a pass
 * is actually allowed. A load failure or a decode failure sets unavailable_, and every later call
 * then returns nothing without trying again. Each successful pass is timed and recorded, so the
 * budget's expectation follows the machine.
 */
#include "platform/sphinx/analysis/final_pass.hpp"

#include <chrono>

#include "output/log.hpp"
#include "platform/platform_error.hpp"

namespace tolva::sphinx {

FinalPass::FinalPass(Loader load, const FinalPassSettings& settings, Decode decode)
    : load_(std::move(load)), decode_(std::move(decode)), budget_(settings), unavailable_(!load_) {}

// An empty loader sets unavailable_ in the constructor, so load_ is only ever called when it holds
// a function.
bool FinalPass::haveDecoder() {
  if (decoder_) return true;
  if (unavailable_) return false;
  try {
    decoder_ = load_();
  } catch (...) {
    unavailable_ = true;
    log("speech.finalPassUnavailable", {{"error", describe(std::current_exception())}});
  }
  return static_cast<bool>(decoder_);
}

std::optional<UtteranceWords> FinalPass::decode(std::span<const std::int16_t> utterance, bool alternatives,
                                                double streamingRealTimeFactor) {
  double seconds = static_cast<double>(utterance.size()) / Decoder::sampleRate;
  // Read before refusal, because refusal may ease the expectation; the log shows the value that
  // led to the refusal.
  double lastPass = budget_.expectedRealTimeFactor();
  if (std::optional<std::string_view> reason = budget_.refusal(seconds, streamingRealTimeFactor)) {
    // "disabled" holds for every utterance, so logging it would add nothing.
    if (*reason != "disabled") {
      log("speech.finalPassSkipped", {{"reason", std::string(*reason)},
                                      {"utteranceSeconds", seconds},
                                      {"passRealTimeFactor", lastPass},
                                      {"streamingRealTimeFactor", streamingRealTimeFactor}});
    }
    return std::nullopt;
  }
  if (!haveDecoder()) return std::nullopt;
  auto started = std::chrono::steady_clock::now();
  try {
    UtteranceWords words = decode_(*decoder_, utterance, alternatives);
    // Only successful passes are timed. For example, a pass of 0.6 s over 2 s of audio sets the
    // expectation to 0.3.
    budget_.record(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), seconds);
    return words;
  } catch (...) {
    // The pass stays off for the rest of this object's life, and the streaming words stand.
    unavailable_ = true;
    decoder_.discard();  // in an unknown state
    log("speech.finalPassFailed", {{"error", describe(std::current_exception())}});
    return std::nullopt;
  }
}

}  // namespace tolva::sphinx
