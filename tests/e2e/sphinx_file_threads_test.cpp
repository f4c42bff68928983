// File analysis on several decoders at once: the same results as on one, the
// extra decoders forked copies of the first, and a cancel that ends it with
// every decoder back in the cache.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "concurrency/notification.hpp"
#include "e2e/sphinx_test_engine.hpp"
#include "platform/sphinx/analysis/decoding_threads.hpp"
#include "platform/sphinx/analysis/forked_decoder.hpp"
#include "support/librivox_clips.hpp"

namespace tolva::sphinx {
namespace {

using namespace tolva::sphinx::testing;

// Runs 1, 2 and 3 decoders on the same file. Results are compared with exact equality, times
// included, against the one-decoder run.
TEST(SphinxFileThreads, SegmentsTimesAndTextsAreTheSameForOneTwoAndThreeDecoders) {
  std::vector<TranscriberResult> reference;
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE("threads=" + std::to_string(threads));
    Engine engine(threads);
    // Five clips, each followed by a second of silence, give many utterances to spread across the
    // decoders.
    auto file = clipsWithPauses(1);
    auto [collected, last] = transcribe(engine, *file);
    ASSERT_TRUE(collected.ended);
    EXPECT_NEAR(last.value_or(-1), file->duration(), 1e-9);
    // One decoder is loaded; the others are forked copies of it.
    EXPECT_EQ(engine.cache->decodersLoaded(), 1);
    if (threads == 1) {
      reference = collected.results;
      ASSERT_GE(reference.size(), 5u) << joinedText(reference);
      // The single-decoder run only records the reference, and needs at least five results for the
      // comparison to mean anything.
      continue;
    }
    ASSERT_EQ(collected.results.size(), reference.size()) << joinedText(collected.results);
    for (std::size_t i = 0; i < reference.size(); ++i) {
      SCOPED_TRACE(reference[i].text);
      EXPECT_EQ(collected.results[i].text, reference[i].text);
      EXPECT_EQ(collected.results[i].range.start, reference[i].range.start);
      EXPECT_EQ(collected.results[i].range.end, reference[i].range.end);
      EXPECT_EQ(collected.results[i].alternatives, reference[i].alternatives);
      EXPECT_TRUE(collected.results[i].isFinal);
    }
  }
}

// Progress counts utterances while they are decoded, not only as their
// results arrive, so it takes many more values than there are results.
TEST(SphinxFileThreads, ProgressRisesWithTheDecodingNeverGoesBackAndEndsAtTheFile) {
  // The analysis runs on its own thread while this one samples analyzedSeconds every 10 ms until
  // it returns.
  Engine engine(2);
  auto transcriber = engine.transcriber(SpeechPreset::batch());
  auto analyzer = engine.engine->makeAnalyzer({transcriber});
  auto file = clipsWithPauses(1);
  // The flag is atomic because the analysis thread writes it while this loop reads it.
  std::atomic<bool> returned = false;
  std::string failure;
  std::vector<double> seen;
  {
    std::jthread analysis([&] {
      try {
        analyzer->analyzeSequence(*file);
      } catch (const PlatformError& error) {
        failure = error.what();
      }
      returned = true;
    });
    while (!returned) {
      seen.push_back(analyzer->analyzedSeconds());
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_EQ(failure, "");
  analyzer->finalizeAndFinishThroughEndOfInput();
  Collected collected = collect(*transcriber->results());
  ASSERT_FALSE(collected.results.empty());

  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), file->duration());
  EXPECT_NEAR(analyzer->analyzedSeconds(), file->duration(), 1e-9);
  std::set<double> values(seen.begin(), seen.end());
  // With 6 results, at least 13 distinct progress values are required.
  EXPECT_GT(values.size(), 2 * collected.results.size()) << values.size() << " values, "
                                                        << collected.results.size() << " results";
}

// No child of this process is left: forked decoders are reaped when they go.
std::string childrenOfThisProcess() {
  // Lists the process IDs found in each thread's Linux procfs children file. An empty string means
  // no children remain.
  std::string found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream listed(task.path() / "children");
    for (std::string pid; listed >> pid;) found += pid + " ";
  }
  return found;
}

// A forked copy of a whole-utterance decoder must decode twice exactly as the decoder in this
// process does. After SIGKILL, it must fail with a fixed message.
TEST(SphinxFileThreads, AForkedDecoderDecodesAsItsParentAndOneThatDiesFailsClearly) {
  DecoderCache cache;
  store::ModelFiles files = *TestModelStore().installedModel(Locale("en_US"));
  DecoderLease decoder = cache.acquire(files, DecoderKind::wholeUtterance);
  std::vector<std::int16_t> samples = tolva::test::librivoxSamples(tolva::test::librivoxClipNumbers().at(1));
  {
    ForkedDecoder forked(*decoder, true);
    // The reference is decoded by the parent decoder in this process.
    UtteranceWords expected = decodeWords(*decoder, samples, true);
    for (int round = 0; round < 2; ++round) {  // the child serves one utterance after another
      UtteranceWords got = forked.decode(samples);
      ASSERT_EQ(got.words.size(), expected.words.size());
      ASSERT_FALSE(got.words.empty());
      for (std::size_t i = 0; i < got.words.size(); ++i) {
        EXPECT_EQ(got.words[i].text, expected.words[i].text);
        EXPECT_EQ(got.words[i].startFrame, expected.words[i].startFrame);
        EXPECT_EQ(got.words[i].endFrame, expected.words[i].endFrame);
        // Posteriors are compared exactly, so the child must compute bit-identical values.
        EXPECT_EQ(got.words[i].posterior, expected.words[i].posterior);
        EXPECT_EQ(got.words[i].sentenceEndOdds, expected.words[i].sentenceEndOdds);
      }
      EXPECT_TRUE(got.words.front().sentenceEndOdds.has_value());
      EXPECT_EQ(got.alternatives, expected.alternatives);
    }

    // kill returns 0 only if the signal was sent to the child's process ID.
    ASSERT_EQ(kill(forked.process(), SIGKILL), 0);
    try {
      forked.decode(samples);
      ADD_FAILURE() << "a dead decoding process answered";
    } catch (const PlatformError& error) {
      EXPECT_STREQ(error.what(), "a decoding process ended before it answered");
    }
  }
  // This runs after the block, so the ForkedDecoder's destructor has already run and the killed
  // child must have been reaped.
  EXPECT_EQ(childrenOfThisProcess(), "");
}

// Four rounds of the clips keep two decoders busy long enough for a cancel to interrupt the
// analysis. The PlatformError a cancel may raise is swallowed.
TEST(SphinxFileThreads, CancelEndsTheAnalysisAndGivesEveryDecoderBack) {
  Engine engine(2);
  auto transcriber = engine.transcriber(SpeechPreset::batch());
  auto analyzer = engine.engine->makeAnalyzer({transcriber});
  auto file = clipsWithPauses(4);
  auto returned = std::make_shared<Notification>();
  std::jthread analysis([analyzer, &file, returned] {
    try {
      analyzer->analyzeSequence(*file);
    } catch (const PlatformError&) {
    }
    returned->notify();
  });
  auto results = transcriber->results();
  // Waiting for one result ensures the cancel lands mid-analysis.
  EXPECT_TRUE(results->next().has_value());  // decoding is under way
  analyzer->cancelAndFinishNow();
  // Decoders finish the utterance they hold (a few seconds of audio each).
  ASSERT_TRUE(returned->waitFor(120s)) << "analyzeSequence still runs after the cancel";
  analysis.join();
  EXPECT_TRUE(collect(*results, 10s).ended);
  EXPECT_LE(engine.cache->decodersLoaded(), 2);

  // A decoder given back after the cancel must serve a fresh transcription.
  MemoryAudioFile clip = readWav(clipPath(0));  // a decoder given back serves the next analysis
  auto [next, last] = transcribe(engine, clip);
  EXPECT_FALSE(next.results.empty());
}

// Only plain decimal digits from 1 to 64 are accepted, with leading zeros allowed ("064" gives
// 64). Zero, 65, signs, spaces, words, the empty string and overflowing values give nullopt.
TEST(SphinxFileThreads, TheVariableTakesWholeCountsFromOneToTheMaximum) {
  struct Case {
    const char* value;
    std::optional<int> count;
  };
  for (Case c : {Case{"1", 1}, Case{"3", 3}, Case{"064", 64}, Case{"0", std::nullopt}, Case{"65", std::nullopt},
                 Case{"-2", std::nullopt}, Case{"+2", std::nullopt}, Case{"2 ", std::nullopt},
                 Case{"two", std::nullopt}, Case{"", std::nullopt}, Case{"99999999999", std::nullopt}}) {
    EXPECT_EQ(parseDecodingThreads(c.value), c.count) << '"' << c.value << '"';
  }
  EXPECT_GE(onlineProcessors(), 1);
}

TEST(SphinxFileThreads, TheCountFollowsProcessorsAtMostFourAndAQuarterOfTheMemory) {
  constexpr std::int64_t gib = std::int64_t{1} << 30;
  struct Case {
    std::optional<int> requested;
    int processors;
    std::optional<std::int64_t> available;
    int count;
    std::string limitedBy;
  };
  constexpr std::int64_t mib = std::int64_t{1} << 20;
  // Without a request, the count is the processor count capped at 4. Every case fits one decoder
  // of 110 MiB plus a 40 MiB copy per extra decoder within a quarter of memory. For example, a
  // quarter of 2 GiB is 512 MiB, and (512 − 110) / 40 leaves 10 copies, hence 11. Zero memory
  // still yields 1, a request overrides processors and the maximum, and unknown memory sets no
  // limit.
  for (Case c : {Case{std::nullopt, 2, 20 * gib, 2, "processors"}, Case{std::nullopt, 1, 20 * gib, 1, "processors"},
                 Case{std::nullopt, 32, 20 * gib, 4, "maximum"}, Case{std::nullopt, 4, std::nullopt, 4, "processors"},
                 // A quarter of 640 MiB holds the loaded decoder (110 MiB) and one forked copy (40 MiB).
                 Case{std::nullopt, 16, 640 * mib, 2, "memory"}, Case{std::nullopt, 16, gib, 4, "maximum"},
                 Case{std::nullopt, 16, 100 * mib, 1, "memory"}, Case{std::nullopt, 16, 0, 1, "memory"},
                 Case{8, 2, 20 * gib, 8, "variable"}, Case{64, 2, 2 * gib, 11, "memory"},
                 Case{3, 64, 640 * mib, 2, "memory"}, Case{64, 2, std::nullopt, 64, "variable"}}) {
    ThreadChoice choice = chooseDecodingThreads(c.requested, c.processors, c.available);
    EXPECT_EQ(choice.count, c.count) << c.processors << " processors, requested " << c.requested.value_or(0);
    EXPECT_EQ(choice.limitedBy, c.limitedBy) << c.processors << " processors, requested " << c.requested.value_or(0);
  }
  // The real query must report a positive amount on the machine running the test.
  ASSERT_TRUE(availableMemory());
  EXPECT_GT(*availableMemory(), 0);
}

}  // namespace
}  // namespace tolva::sphinx
