// The PCM WAV reader against FFmpeg's on the same files: the same format,
// length and samples, and every other file left to FFmpeg.

#include "platform/wav/pcm_wav_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ffmpeg/ffmpeg_audio.hpp"
#include "platform/platform_error.hpp"
#include "support/ffmpeg_encode.hpp"
#include "support/temp_dir.hpp"

namespace tolva {
namespace {

namespace fs = std::filesystem;

// The system's librivox clip serves both as a test case itself and as the source from which every
// converted file below is encoded, so these tests need it installed.
const std::string speechClip =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav";

// Encodes the speech clip with the given FFmpeg encoder arguments into a file called `name` inside
// the temporary directory, and returns its path.
fs::path converted(const test::TempDir& dir, const std::string& name, const std::vector<std::string>& encoderArgs) {
  fs::path out = dir.path() / name;
  test::ffmpegEncode(speechClip, encoderArgs, out);
  return out;
}

// Every sample, in reads of an odd size.
std::vector<std::vector<float>> readAll(AudioFile& file) {
  // The capacity of 1007 exceeds the 1000 frames asked for, so the request, not the buffer, bounds
  // each read. The loop stops at the first read that yields zero frames.
  auto buffer = PcmBuffer::make(file.processingFormat(), 1007);
  std::vector<std::vector<float>> all(file.processingFormat().channelCount);
  for (file.read(*buffer, 1000); buffer->frameLength > 0; file.read(*buffer, 1000)) {
    for (std::size_t c = 0; c < all.size(); ++c) {
      // Only the first frameLength frames are appended, because a short last read leaves older
      // samples in the rest of the buffer.
      all[c].insert(all[c].end(), buffer->channels[c].begin(), buffer->channels[c].begin() + buffer->frameLength);
    }
  }
  return all;
}

// Covers the original mono clip, 16-bit stereo at 44.1 kHz, 32-bit float, three channels, and a
// file carrying a title tag. Both readers must agree on each of them.
TEST(PcmWavFile, ReadsWhatFfmpegReads) {
  test::TempDir dir;
  std::vector<fs::path> files = {
      speechClip,
      converted(dir, "stereo44.wav", {"-ac", "2", "-ar", "44100", "-c:a", "pcm_s16le"}),
      converted(dir, "float.wav", {"-c:a", "pcm_f32le"}),
      converted(dir, "extensible.wav", {"-ac", "3", "-c:a", "pcm_s16le"}),
      converted(dir, "tagged.wav", {"-metadata", "title=a long title", "-c:a", "pcm_s16le"}),
  };
  for (const fs::path& path : files) {
    auto ours = wav::openPcmWavFile(path);
    // ASSERT ends the test at the first refused file, since the calls below would dereference
    // null.
    ASSERT_NE(ours, nullptr) << path;
    auto theirs = ffmpeg::openAudioFile(path);
    EXPECT_EQ(ours->processingFormat(), theirs->processingFormat()) << path;
    EXPECT_EQ(ours->length(), theirs->length()) << path;
    auto ourSamples = readAll(*ours);
    // The reported length must equal the number of frames actually read, checked on channel 0.
    EXPECT_EQ(static_cast<std::int64_t>(ourSamples.at(0).size()), ours->length());
    // Vector equality compares floats exactly, so both readers must scale integer samples
    // identically.
    EXPECT_TRUE(ourSamples == readAll(*theirs)) << path;
  }
}

// Each path must give nullptr rather than an exception: FLAC, 24-bit and A-law WAV, a cut file,
// RIFF text, an empty file, a directory, and a missing path.
TEST(PcmWavFile, LeavesEveryOtherFileToFfmpeg) {
  test::TempDir dir;
  fs::path truncated = dir.path() / "truncated.wav";
  fs::copy_file(speechClip, truncated);
  // Halving the byte count keeps the header but leaves the declared data size larger than the
  // bytes that remain.
  fs::resize_file(truncated, fs::file_size(truncated) / 2);
  std::vector<fs::path> files = {
      converted(dir, "a.flac", {}),
      converted(dir, "a24.wav", {"-c:a", "pcm_s24le"}),
      converted(dir, "alaw.wav", {"-c:a", "pcm_alaw"}),
      truncated,
      dir.write("text.wav", "RIFF and some words that are no audio"),
      dir.write("empty.wav", ""),
      dir.path(),
      dir.path() / "missing.wav",
  };
  for (const fs::path& path : files) EXPECT_EQ(wav::openPcmWavFile(path), nullptr) << path;
}

TEST(PcmWavFile, AFileThatShrinksWhileReadIsAnError) {
  test::TempDir dir;
  fs::path copy = dir.path() / "copy.wav";
  fs::copy_file(speechClip, copy);
  auto file = wav::openPcmWavFile(copy);
  ASSERT_NE(file, nullptr);
  // At 1000 bytes little beyond the header is left, so a 4000-frame read runs past the end and
  // must throw rather than return short.
  fs::resize_file(copy, 1000);
  auto buffer = PcmBuffer::make(file->processingFormat(), 4000);
  EXPECT_THROW(file->read(*buffer, 4000), PlatformError);
}

}  // namespace
}  // namespace tolva
