#include "platform/sphinx/analysis/final_pass_budget.hpp"

#include <algorithm>

namespace tolva::sphinx {
namespace {

constexpr double easing = 0.7;

}  // namespace

std::optional<std::string_view> FinalPassBudget::refusal(double utteranceSeconds, double streamingRealTimeFactor) {
  if (!settings_.enabled) return "disabled";
  double expected = std::max(realTimeFactor_, streamingRealTimeFactor);
  std::optional<std::string_view> reason;
  if (expected > settings_.maxRealTimeFactor) {
    reason = "slow";
  } else if (expected * utteranceSeconds > settings_.maxSeconds) {
    reason = "long";
  }
  // Nothing times the machine while passes are skipped: ease the expectation
  // back, so that one slow moment does not end them for good.
  if (reason && realTimeFactor_ > settings_.firstRealTimeFactor) {
    realTimeFactor_ = std::max(settings_.firstRealTimeFactor, realTimeFactor_ * easing);
  }
  return reason;
}

void FinalPassBudget::record(double passSeconds, double utteranceSeconds) {
  if (utteranceSeconds > 0) realTimeFactor_ = passSeconds / utteranceSeconds;
}

}  // namespace tolva::sphinx
