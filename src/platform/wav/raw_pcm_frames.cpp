/*
 * Turns interleaved little-endian 16-bit or float samples into floats in each channel's own array,
 * one sample at a time through sampleAt.
 */
#include "platform/wav/raw_pcm_frames.hpp"

#include <cmath>
#include <cstring>

namespace tolva::wav {
namespace {

float sampleAt(const std::uint8_t* bytes, RawSampleFormat format) {
  if (format == RawSampleFormat::s16le) {
    auto value = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
    // Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
    return static_cast<float>(value) / 32768.0f;
  }
  std::uint32_t bits = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  float value = 0;
  // memcpy reinterprets the assembled bits as a float.
  std::memcpy(&value, &bits, sizeof value);
  return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

std::size_t sampleBytes(RawSampleFormat format) { return format == RawSampleFormat::s16le ? 2 : 4; }

void copyRawFrames(const std::uint8_t* bytes, std::uint32_t frames, const RawPcmFormat& format, PcmBuffer& buffer,
                   std::uint32_t at) {
  std::size_t width = sampleBytes(format.sampleFormat);
  std::size_t stride = frameBytes(format);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    // For 16-bit stereo, frame 3 starts at byte 12 and its second channel at byte 14.
    const std::uint8_t* first = bytes + frame * stride;
    for (std::size_t c = 0; c < buffer.channels.size(); ++c) {
      buffer.channels[c][at + frame] = sampleAt(first + c * width, format.sampleFormat);
    }
  }
}

}  // namespace tolva::wav
