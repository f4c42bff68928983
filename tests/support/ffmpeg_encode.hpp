#pragma once
// Test audio made with the ffmpeg command from another file.

#include <filesystem>
#include <string>
#include <vector>

namespace tolva::test {

// Encodes `source` with `encoderArgs` into `out` (overwritten); a failure is
// a test failure naming ffmpeg's message.
void ffmpegEncode(const std::filesystem::path& source, const std::vector<std::string>& encoderArgs,
                  const std::filesystem::path& out);

}  // namespace tolva::test
