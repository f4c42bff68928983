#pragma once
// What transcribe and batch share: the checks before any audio is read (the
// engine, the locale, its model), and the transcription of one file into the
// document. Failures are thrown as CommandFailure, in the order the checks
// run, so that transcribe reports the first and batch one per file.

#include <memory>
#include <string>

#include "commands/command_failure.hpp"
#include "commands/transcribe_options.hpp"
#include "output/documents.hpp"
#include "platform/platform.hpp"

namespace tolva {

struct TranscriptionSetup {
  Locale resolved;
  std::string localeId;  // as requested
  AssetStatus statusBefore = AssetStatus::unsupported;
  TranscribeOptions options;
  // Made for the checks; the first file's transcription takes it.
  std::shared_ptr<SpeechTranscriber> transcriber;
};

// Whether anything exists at the path.
bool fileSystemEntryExists(const std::string& path);

// The engine is available, the locale supported and its model installed (with
// `autoInstall`, installed now). Throws CommandFailure.
TranscriptionSetup prepareTranscription(SpeechEngine& engine, const std::string& localeId, bool autoInstall,
                                        const TranscribeOptions& options);

// The file's document, logging transcribe.* lines as it goes. Throws
// CommandFailure ("no-such-file", "audio-open-failed", "analyze-failed").
TranscriptionOut transcribeAudioFile(Platform& platform, TranscriptionSetup& setup, const std::string& path);

}  // namespace tolva
