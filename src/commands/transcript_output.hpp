#pragma once
// Writing a finished transcription on standard output in the format asked for:
//   json  the TranscriptionOut document, through emit()
//   srt   SubRip subtitles, cues cut from the word times
//   vtt   WebVTT subtitles, the same cues
//   txt   the transcript, one segment's trimmed text per line (segments with
//         no text left out)
// The text forms leave in one write; the document as emit() writes it. Failures are never written here: they
// stay the JSON error document of fail().

#include <string>

#include "commands/transcribe_options.hpp"
#include "output/documents.hpp"

namespace tolva {

// The text of a text form (srt, vtt or txt) of the transcription.
std::string transcriptText(const TranscriptionOut& out, TranscriptFormat format);

// On standard output, or into the file of --output; a file that cannot be
// written fails the command with "output-failed".
void writeTranscription(const TranscriptionOut& out, const TranscribeOptions& options);

}  // namespace tolva
