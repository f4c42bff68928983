// When dictation can afford its second pass over an ended utterance.

#include "platform/sphinx/analysis/final_pass_budget.hpp"

#include <gtest/gtest.h>

namespace tolva::sphinx {
namespace {

FinalPassSettings passLimits() {
  return {.enabled = true, .maxSeconds = 1.0, .maxRealTimeFactor = 0.5, .firstRealTimeFactor = 0.15};
}

std::string passOrRefusal(FinalPassBudget& budget, double seconds) {
  return std::string(budget.refusal(seconds).value_or("pass"));
}

TEST(FinalPassBudget, AnUtteranceIsPassedWhenItsExpectedTimeFits) {
  struct Case {
    double seconds;
    const char* expected;
  } cases[] = {{0.5, "pass"}, {6.0, "pass"}, {6.6, "pass"}, {6.7, "long"}, {30, "long"}};
  for (const Case& c : cases) {
    FinalPassBudget budget(passLimits());  // expects 0.15 s of work per second
    EXPECT_EQ(passOrRefusal(budget, c.seconds), c.expected) << c.seconds << " s";
  }
  FinalPassSettings off = passLimits();
  off.enabled = false;
  FinalPassBudget disabled(off);
  EXPECT_EQ(passOrRefusal(disabled, 1.0), "disabled");
}

TEST(FinalPassBudget, AStreamingDecoderSlowerThanTheLastPassRaisesTheExpectation) {
  struct Case {
    double streaming;
    double seconds;
    const char* expected;
  } cases[] = {{0.1, 4.0, "pass"}, {0.3, 4.0, "long"}, {0.3, 3.0, "pass"}, {0.6, 0.5, "slow"}};
  for (const Case& c : cases) {
    FinalPassBudget budget(passLimits());  // no pass timed yet: 0.15
    EXPECT_EQ(std::string(budget.refusal(c.seconds, c.streaming).value_or("pass")), c.expected)
        << c.streaming << " for " << c.seconds << " s";
  }
}

TEST(FinalPassBudget, TheLastPassSetsTheExpectation) {
  FinalPassBudget budget(passLimits());
  budget.record(0.4, 8.0);  // a fast machine: 0.05
  EXPECT_EQ(passOrRefusal(budget, 19.0), "pass");
  EXPECT_EQ(passOrRefusal(budget, 21.0), "long");
  EXPECT_EQ(passOrRefusal(budget, 19.0), "pass") << "a long utterance says nothing about the machine";
  budget.record(0.3, 0.0);  // nothing to learn from no audio
  EXPECT_DOUBLE_EQ(budget.expectedRealTimeFactor(), 0.05);
}

TEST(FinalPassBudget, ASlowMachineSkipsPassesUntilTheExpectationEases) {
  FinalPassBudget budget(passLimits());
  budget.record(2.0, 2.0);  // the pass took as long as the audio
  std::vector<std::string> heard;
  for (int i = 0; i < 4; ++i) heard.push_back(passOrRefusal(budget, 1.0));
  // 1.0, then 0.7, 0.49 after easing: the third utterance is tried again.
  EXPECT_EQ(heard, (std::vector<std::string>{"slow", "slow", "pass", "pass"}));
  budget.record(1.0, 1.0);
  EXPECT_EQ(passOrRefusal(budget, 1.0), "slow") << "still slow: skipped again";
  budget.record(0.1, 1.0);  // never happens while skipping, but a pass sets the figure
  EXPECT_EQ(passOrRefusal(budget, 1.0), "pass");
}

TEST(FinalPassBudget, EasingStopsAtTheFirstExpectation) {
  FinalPassBudget budget(passLimits());
  budget.record(100.0, 1.0);
  for (int i = 0; i < 40; ++i) budget.refusal(100.0);  // refused all along
  EXPECT_DOUBLE_EQ(budget.expectedRealTimeFactor(), 0.15);
}

}  // namespace
}  // namespace tolva::sphinx
