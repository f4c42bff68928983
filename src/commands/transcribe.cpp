// transcribe: one audio file to a timed transcript, after checking in order
// that transcription is possible, the file exists, the locale is supported and
// its assets are installed (or, with --auto-install, installing them).
#include "commands/commands.hpp"
#include "commands/file_transcription.hpp"
#include "commands/output_file.hpp"
#include "commands/transcript_output.hpp"
#include "output/log.hpp"

namespace tolva {

void cmdTranscribe(const PlatformProvider& platform, const std::string& path, const std::string& localeId,
                   bool autoInstallOn, const TranscribeOptions& options) {
  log("transcribe.start", {{"path", path}, {"locale", localeId}});
  SpeechEngine& engine = platform().speech;
  if (!engine.isAvailable()) fail("unavailable", "SpeechTranscriber.isAvailable == false on this machine");
  if (!fileSystemEntryExists(path)) fail("no-such-file", "audio file not found: " + path);
  // Renaming a transcript over its own audio would lose the recording.
  if (options.outputPath && sameFile(path, *options.outputPath)) {
    fail("usage", "--output names the audio file itself");
  }
  try {
    TranscriptionSetup setup = prepareTranscription(engine, localeId, autoInstallOn, options);
    writeTranscription(transcribeAudioFile(platform(), setup, path), options);
  } catch (const CommandFailure& failure) {
    fail(failure);
  }
}

}  // namespace tolva
