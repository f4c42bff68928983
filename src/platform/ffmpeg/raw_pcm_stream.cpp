// Raw PCM needs no demuxer: whole frames go out as soon as their bytes are
// in, so a writer's 20 ms pieces reach the analyzer as 20 ms pieces, where
// FFmpeg's raw demuxer would gather 1024-sample packets first.

#include <algorithm>
#include <vector>

#include "platform/ffmpeg/ffmpeg_stream.hpp"
#include "platform/wav/raw_pcm_frames.hpp"

namespace tolva::ffmpeg {
namespace {

class RawPcmStream final : public AudioStream {
 public:
  RawPcmStream(std::shared_ptr<StreamInput> input, const RawPcmFormat& format, std::optional<std::uint64_t> byteLimit)
      : input_(std::move(input)), raw_(format), remaining_(byteLimit), frameBytes_(wav::frameBytes(format)) {}

  std::optional<AudioFormat> open() override {
    if (input_->cancelled()) return std::nullopt;
    return AudioFormat{static_cast<double>(raw_.rate), static_cast<std::uint32_t>(raw_.channels),
                       CommonFormat::float32};
  }

  void read(PcmBuffer& buffer) override {
    buffer.frameLength = 0;
    while (pending_.size() < frameBytes_) {
      std::size_t room = std::max<std::size_t>(buffer.frameCapacity, 1) * frameBytes_ - pending_.size();
      if (remaining_) room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *remaining_));
      if (room == 0) return;  // the stated length is read: what follows is not audio
      std::size_t had = pending_.size();
      pending_.resize(had + room);
      std::ptrdiff_t count = input_->read(pending_.data() + had, room);
      pending_.resize(had + static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0)));
      if (count <= 0) return;  // the end (a trailing partial frame is dropped) or a cancel
      if (remaining_) *remaining_ -= static_cast<std::uint64_t>(count);
    }
    auto frames =
        static_cast<std::uint32_t>(std::min<std::size_t>(pending_.size() / frameBytes_, buffer.frameCapacity));
    wav::copyRawFrames(pending_.data(), frames, raw_, buffer, 0);
    buffer.frameLength = frames;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes_));
  }

  void cancel() override { input_->cancel(); }

 private:
  std::shared_ptr<StreamInput> input_;
  RawPcmFormat raw_;
  std::optional<std::uint64_t> remaining_;  // bytes left of a stated length
  std::size_t frameBytes_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace

std::unique_ptr<AudioStream> makeRawPcmStream(std::shared_ptr<StreamInput> input, const RawPcmFormat& format,
                                              std::optional<std::uint64_t> byteLimit) {
  return std::make_unique<RawPcmStream>(std::move(input), format, byteLimit);
}

}  // namespace tolva::ffmpeg
