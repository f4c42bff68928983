#pragma once
// Formats the live tests share: a 48 kHz microphone and the analyzer's 16 kHz.

#include "platform/audio.hpp"

namespace tolva::test {

inline const AudioFormat mic48k{48000, 1, CommonFormat::float32};
inline const AudioFormat analyzer16k{16000, 1, CommonFormat::float32};

}  // namespace tolva::test
