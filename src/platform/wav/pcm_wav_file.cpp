/*
 * Opens a plain PCM WAV file directly and serves its samples as floats through AudioFile.
 * openPcmWavFile reads the header window, lets scanWavHeader parse it, and checks that the stated
 * data fits in the file. Only then does it hand the descriptor to PcmWavFile, which owns it from
 * then on. Each read continues where the last one stopped.
 */
#include "platform/wav/pcm_wav_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/platform_error.hpp"
#include "platform/wav/raw_pcm_frames.hpp"
#include "platform/wav/wav_header.hpp"

namespace tolva::wav {
namespace {

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw PlatformError(std::string("cannot read the audio file: ") + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

class PcmWavFile final : public AudioFile {
 public:
  PcmWavFile(int fd, const WavPcmHeader& header)
      : fd_(fd),
        header_(header),
        frameBytes_(frameBytes(header.format)),
        length_(static_cast<std::int64_t>(*header.dataBytes / frameBytes_)) {}
  ~PcmWavFile() override { ::close(fd_); }
  PcmWavFile(const PcmWavFile&) = delete;
  PcmWavFile& operator=(const PcmWavFile&) = delete;

  AudioFormat processingFormat() const override {
    return {static_cast<double>(header_.format.rate), static_cast<std::uint32_t>(header_.format.channels),
            CommonFormat::float32};
  }
  std::int64_t length() const override { return length_; }

  void read(PcmBuffer& buffer, std::uint32_t frameCount) override {
    AudioFormat format = processingFormat();
    bool fits = buffer.channels.size() == format.channelCount &&
                std::all_of(buffer.channels.begin(), buffer.channels.end(),
                            [&](const auto& channel) { return channel.size() >= buffer.frameCapacity; });
    if (!fits) throw PlatformError("the buffer does not match the file's format " + formatDescription(format));
    auto wanted = static_cast<std::uint32_t>(
        std::min<std::int64_t>(std::min(frameCount, buffer.frameCapacity), length_ - delivered_));
    bytes_.resize(wanted * frameBytes_);
    off_t offset =
        static_cast<off_t>(header_.dataOffset) + static_cast<off_t>(delivered_) * static_cast<off_t>(frameBytes_);
    std::size_t got = readAt(fd_, bytes_.data(), bytes_.size(), offset);
    // The file shrank since it was opened.
    if (got < bytes_.size()) {
      throw PlatformError("the audio data ends after " + std::to_string(delivered_ + got / frameBytes_) + " of " +
                          std::to_string(length_) + " frames; the file is truncated");
    }
    copyRawFrames(bytes_.data(), wanted, header_.format, buffer, 0);
    buffer.frameLength = wanted;
    delivered_ += wanted;
  }

 private:
  int fd_;
  WavPcmHeader header_;
  std::size_t frameBytes_;
  std::int64_t length_;
  std::int64_t delivered_ = 0;
  // Reused between calls so that steady reads of one size allocate only once.
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<AudioFile> openPcmWavFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // Every rejection after a successful open closes the descriptor here; only the success path
  // hands it on.
  auto refuse = [fd] {
    ::close(fd);
    return nullptr;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse();
  // Room for an 8-byte chunk header starting anywhere up to maxWavHeaderBytes; a shorter file
  // reads less, and a scan that still needs more is refused.
  std::vector<std::uint8_t> start(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), maxWavHeaderBytes + 8));
  try {
    start.resize(readAt(fd, start.data(), start.size(), 0));
  } catch (const PlatformError&) {
    return refuse();
  }
  WavHeaderScan scan = scanWavHeader(start);
  const WavPcmHeader& header = scan.header;
  std::size_t frame = frameBytes(header.format);
  // The state and dataBytes are tested first, so the modulo only runs on a parsed format, which
  // has at least one channel.
  if (scan.state != WavHeaderScan::State::pcm || !header.dataBytes || *header.dataBytes % frame != 0 ||
      header.dataOffset + *header.dataBytes > static_cast<std::uint64_t>(info.st_size)) {
    return refuse();
  }
  return std::make_unique<PcmWavFile>(fd, header);
}

}  // namespace tolva::wav
