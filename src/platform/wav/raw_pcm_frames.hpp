#pragma once
// Interleaved little-endian PCM bytes (what a WAV file or a raw stream
// holds) into our deinterleaved floats.

#include <cstddef>
#include <cstdint>

#include "platform/audio.hpp"

namespace tolva::wav {

std::size_t sampleBytes(RawSampleFormat format);
inline std::size_t frameBytes(const RawPcmFormat& format) {
  return sampleBytes(format.sampleFormat) * static_cast<std::size_t>(format.channels);
}

// Copies `frames` whole frames from `bytes` into `buffer` from frame `at` on,
// as floats in [-1, 1]: 16-bit values over 32768, floats as they are but
// a non-finite one as 0, since garbage must not poison the decoder. The
// buffer has the format's channel count and room for them.
void copyRawFrames(const std::uint8_t* bytes, std::uint32_t frames, const RawPcmFormat& format, PcmBuffer& buffer,
                   std::uint32_t at);

}  // namespace tolva::wav
