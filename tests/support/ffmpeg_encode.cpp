/*
 * Builds an ffmpeg command line (no stdin, errors only, overwrite, source, then the caller's
 * encoder arguments and output) and expects exit status 0.
 */
#include "support/ffmpeg_encode.hpp"

#include <gtest/gtest.h>

#include "support/run_tool.hpp"

namespace tolva::test {

void ffmpegEncode(const std::filesystem::path& source, const std::vector<std::string>& encoderArgs,
                  const std::filesystem::path& out) {
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-i", source.string()};
  args.insert(args.end(), encoderArgs.begin(), encoderArgs.end());
  args.push_back(out.string());
  auto run = runTool("/usr/bin/ffmpeg", args);
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace tolva::test
