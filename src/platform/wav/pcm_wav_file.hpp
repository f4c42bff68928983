#pragma once
// A plain PCM WAV file (16-bit integer or 32-bit float samples), read without
// FFmpeg. It is the most common file a desktop helper is handed, and loading
// the FFmpeg module costs more than reading such a file takes.

#include <memory>
#include <string>

#include "platform/audio.hpp"

namespace tolva::wav {

// The file as an AudioFile that reads what FFmpeg would: the same format,
// length and samples. nullptr when it is anything else, or anything unusual
// (a header that does not state its data's length, data beyond the end of the
// file, a partial last frame): FFmpeg then reads it, and reports its faults.
std::unique_ptr<AudioFile> openPcmWavFile(const std::string& path);

}  // namespace tolva::wav
