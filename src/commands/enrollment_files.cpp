/*
 * Gathers enrollment utterances from a directory. Each sorted candidate passes readTranscript and
 * then readAudio. The first failure records the shown name and its reason in rejected, and the
 * loop moves on to the next file. Audio is decoded in fixed-size buffers, and the duration limit
 * is checked both before and during the decoding.
 */
#include "commands/enrollment_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/utf8_text.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

namespace fs = std::filesystem;

// 64 * 1024 = 65536 bytes; because the comparison is strict, a transcript of exactly that size is
// still accepted.
constexpr std::uintmax_t maxTranscriptBytes = 64 * 1024;
constexpr std::uint32_t readFrames = 16384;

std::optional<std::string> readTranscript(const fs::path& path, std::string& reason) {
  std::error_code error;
  // A missing or non-regular path fails here. The error_code overloads keep filesystem errors from
  // throwing.
  if (!fs::is_regular_file(path, error)) {
    reason = "no transcript (" + path.filename().string() + ")";
    return std::nullopt;
  }
  if (fs::file_size(path, error) > maxTranscriptBytes) {
    reason = "the transcript is too long";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    reason = "the transcript cannot be read";
    return std::nullopt;
  }
  return text.str();
}

// The decoded audio, or nothing with the reason.
std::optional<std::vector<PcmBuffer>> readAudio(AudioSystem& audio, const fs::path& path, double& seconds,
                                                std::string& reason) {
  try {
    std::unique_ptr<AudioFile> file = audio.openFile(path.string());
    AudioFormat format = file->processingFormat();
    double rate = format.sampleRate;
    // The declared length is checked before anything is decoded: at 48000 Hz, 3,000,000 frames
    // give 62.5 s, which is over 60, so the file is refused. A zero or NaN rate also fails,
    // because !(rate > 0) is true for both.
    if (!(rate > 0) || static_cast<double>(file->length()) / rate > maxEnrollmentSeconds) {
      reason = "the audio is longer than " + std::to_string(static_cast<int>(maxEnrollmentSeconds)) + " s";
      return std::nullopt;
    }
    std::vector<PcmBuffer> buffers;
    std::int64_t frames = 0;
    for (;;) {
      auto buffer = PcmBuffer::make(format, readFrames);
      if (!buffer) throw PlatformError("unusable audio format " + formatDescription(format));
      file->read(*buffer, readFrames);
      // A read that yields no frames marks the end of the file.
      if (buffer->frameLength == 0) break;
      frames += buffer->frameLength;
      // The frames actually read are counted again, so the limit holds whatever length() reported.
      if (static_cast<double>(frames) / rate > maxEnrollmentSeconds) {
        reason = "the audio is longer than " + std::to_string(static_cast<int>(maxEnrollmentSeconds)) + " s";
        return std::nullopt;
      }
      buffers.push_back(std::move(*buffer));
    }
    if (frames == 0) {
      reason = "the audio is empty";
      return std::nullopt;
    }
    seconds = static_cast<double>(frames) / rate;
    return buffers;
  } catch (...) {
    reason = "the audio cannot be decoded: " + describe(std::current_exception());
    return std::nullopt;
  }
}

}  // namespace

std::vector<std::string> enrollmentCandidates(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // If the directory cannot be opened, error is set and the loop sees no entries, so the list
  // comes back empty.
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".") || entry.path().extension() == ".txt" || !entry.is_regular_file(error)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

EnrollmentFiles readEnrollmentFiles(AudioSystem& audio, const std::string& dir) {
  EnrollmentFiles files;
  for (const std::string& name : enrollmentCandidates(dir)) {
    std::string shown = withReplacementCharacters(name);
    fs::path path = fs::path(dir) / name;
    std::string reason;
    // The transcript path swaps the audio file's extension for .txt: a.ogg pairs with a.txt, and a
    // file named b with no extension pairs with b.txt.
    auto transcript = readTranscript(fs::path(path).replace_extension(".txt"), reason);
    if (!transcript) {
      files.rejected.push_back({shown, reason});
      continue;
    }
    double seconds = 0;
    auto buffers = readAudio(audio, path, seconds, reason);
    if (!buffers) {
      files.rejected.push_back({shown, reason});
      continue;
    }
    files.utterances.push_back({shown, *transcript, std::move(*buffers), seconds});
  }
  return files;
}

}  // namespace tolva
