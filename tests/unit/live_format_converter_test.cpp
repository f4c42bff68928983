// AnalyzerFormatConverter: capacity, the input protocol, silent failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "live/sources/analyzer_format_converter.hpp"
#include "platform/platform_error.hpp"
#include "platform/scripted/scripted_platform.hpp"
#include "support/audio_formats.hpp"

namespace tolva {
namespace {

using test::analyzer16k;
using test::mic48k;

// Returns a buffer whose length equals its capacity; the dereference assumes PcmBuffer::make
// succeeds for these formats.
PcmBuffer buffer(const AudioFormat& format, std::uint32_t frames) {
  PcmBuffer b = *PcmBuffer::make(format, frames);
  b.frameLength = frames;
  return b;
}

TEST(AnalyzerFormatConverter, CapacityIsScaledFramesPlusHeadroom) {
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(4096, 1.0), 4160u);
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(4096, 16000.0 / 48000.0), 1429u);
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(0, 3.0), 64u);
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(4096, std::nan("")), std::nullopt);
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(4096, INFINITY), std::nullopt);
  EXPECT_EQ(AnalyzerFormatConverter::capacityFor(4'000'000'000u, 2.0), std::nullopt);
}

// Three 4096-frame buffers are 12288 frames at 48 kHz, exactly 4096 at 16 kHz. Single outputs may
// differ, but the total must match, so the converter keeps its stream state from one call to the
// next.
TEST(AnalyzerFormatConverter, ConvertsBufferByBufferWithoutLosingTheStream) {
  scripted::ScriptedPlatform scripted(scripted::Scenario{});
  auto converter = AnalyzerFormatConverter::make(scripted.platform().audio, mic48k, analyzer16k);
  ASSERT_NE(converter, nullptr);
  std::uint32_t total = 0;
  for (int i = 0; i < 3; ++i) {
    auto out = converter->convert(buffer(mic48k, 4096));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->format, analyzer16k);
    // No single output may exceed the capacity worked out for one 4096-frame input.
    EXPECT_LE(out->frameLength, 1429u);
    total += out->frameLength;
  }
  EXPECT_EQ(total, 4096u);  // 12288 frames at a third of the rate, none lost between buffers
}

TEST(AnalyzerFormatConverter, NoConverterNoObject) {
  scripted::Scenario scenario;
  scenario.converterFails = true;
  scripted::ScriptedPlatform scripted(scenario);
  EXPECT_EQ(AnalyzerFormatConverter::make(scripted.platform().audio, mic48k, analyzer16k), nullptr);
}

// A conversion that yields zero frames comes back as nullopt, not as an empty buffer.
TEST(AnalyzerFormatConverter, NoFramesOutMeansNothing) {
  scripted::Scenario scenario;
  scenario.converterOutputsNothing = true;
  scripted::ScriptedPlatform scripted(scenario);
  auto converter = AnalyzerFormatConverter::make(scripted.platform().audio, mic48k, analyzer16k);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->convert(buffer(mic48k, 4096)), std::nullopt);
}

// Asks for input until told there is none, records what it heard, and may fail.
class ProbingConverter final : public AudioConverter {
 public:
  // Each convert pulls from the input block three times and records every status. The status
  // starts as endOfStream, so a block that leaves it unset shows up in the record. The throw, when
  // set, comes only after the pulls.
  ProbingConverter(std::vector<ConverterInputStatus>& heard, bool fails) : heard_(heard), fails_(fails) {}
  void convert(PcmBuffer& output, const ConverterInputBlock& input) override {
    for (int i = 0; i < 3; ++i) {
      ConverterInputStatus status = ConverterInputStatus::endOfStream;
      const PcmBuffer* given = input(status);
      heard_.push_back(status);
      if (given) output.frameLength = std::min(given->frameLength, output.frameCapacity);
    }
    if (fails_) throw PlatformError("conversion failed");
  }

 private:
  std::vector<ConverterInputStatus>& heard_;
  bool fails_;
};

// Only makeConverter does anything, so AnalyzerFormatConverter::make gets a ProbingConverter that
// shares the test's record.
class ProbingAudio final : public AudioSystem {
 public:
  ProbingAudio(std::vector<ConverterInputStatus>& heard, bool fails) : heard_(heard), fails_(fails) {}
  std::unique_ptr<AudioFile> openFile(const std::string&) override { return nullptr; }
  std::unique_ptr<AudioConverter> makeConverter(const AudioFormat&, const AudioFormat&) override {
    return std::make_unique<ProbingConverter>(heard_, fails_);
  }
  std::unique_ptr<CaptureEngine> makeCaptureEngine(const std::string&) override { return nullptr; }
  std::vector<CaptureSource> captureSources() override { return {}; }
  std::unique_ptr<AudioStream> openStream(const AudioStreamRequest&) override { return nullptr; }

 private:
  std::vector<ConverterInputStatus>& heard_;
  bool fails_;
};

// Input and output formats match, so capacity is 100 + 64 = 164. The first pull gets the buffer
// and later pulls get noDataNow, never endOfStream, so the converter stays usable, and the next
// convert hands its new buffer over with haveData.
TEST(AnalyzerFormatConverter, HandsTheInputOverOnceAndNeverSignalsTheEnd) {
  std::vector<ConverterInputStatus> heard;
  ProbingAudio audio(heard, false);
  auto converter = AnalyzerFormatConverter::make(audio, analyzer16k, analyzer16k);
  auto out = converter->convert(buffer(analyzer16k, 100));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->frameCapacity, 164u);
  EXPECT_EQ(out->frameLength, 100u);
  using S = ConverterInputStatus;
  EXPECT_EQ(heard, (std::vector<S>{S::haveData, S::noDataNow, S::noDataNow}));
  converter->convert(buffer(analyzer16k, 10));  // a new buffer is handed over again
  EXPECT_EQ(heard[3], S::haveData);
}

// The PlatformError thrown inside the converter does not leave convert; it becomes nullopt.
TEST(AnalyzerFormatConverter, AConversionErrorIsDroppedSilently) {
  std::vector<ConverterInputStatus> heard;
  ProbingAudio audio(heard, true);
  auto converter = AnalyzerFormatConverter::make(audio, analyzer16k, analyzer16k);
  EXPECT_EQ(converter->convert(buffer(analyzer16k, 100)), std::nullopt);
}

}  // namespace
}  // namespace tolva
