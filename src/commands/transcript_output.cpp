/*
 * Renders a finished transcription and sends it to standard output or, with --output, replaces a
 * file's whole contents with it. JSON on standard output goes through emit(). Every other path
 * first builds one string, which is written in a single call or handed to replaceFileContents. A
 * file that cannot be replaced ends the command through fail(), naming only the file's last path
 * component.
 */
#include "commands/transcript_output.hpp"

#include "app/path_name.hpp"
#include "commands/output_file.hpp"
#include "commands/transcript_shaping.hpp"
#include "locale/trim.hpp"
#include "output/emit.hpp"
#include "output/fd_write.hpp"
#include "output/json_writer.hpp"
#include "output/log.hpp"
#include "platform/platform_error.hpp"
#include "text/subtitle_format.hpp"

namespace tolva {
namespace {

std::string plainText(const TranscriptionOut& out) {
  std::string text;
  for (const Segment& segment : out.segments) {
    std::string line(trimWhitespaceAndNewlines(segment.text));
    if (!line.empty()) text += line + "\n";
  }
  return text;
}

}  // namespace

std::string transcriptText(const TranscriptionOut& out, TranscriptFormat format) {
  switch (format) {
    case TranscriptFormat::srt:
      // Both subtitle forms cut their cues from the segments' words, so they rely on the word
      // timings that needsWordTimings requests for srt and vtt.
      return text::srtText(text::subtitleCues(cueWordsOf(out.segments)));
    case TranscriptFormat::vtt:
      return text::vttText(text::subtitleCues(cueWordsOf(out.segments)));
    case TranscriptFormat::txt:
    // json reaching this function falls through to the plain text, the same as txt.
    case TranscriptFormat::json:
      break;
  }
  return plainText(out);
}

void writeTranscription(const TranscriptionOut& out, const TranscribeOptions& options) {
  if (!options.outputPath) {
    if (options.format == TranscriptFormat::json) {
      emit(out);
    } else {
      writeAll(stdoutFd, transcriptText(out, options.format));
    }
    return;
  }
  std::string bytes;
  if (options.format != TranscriptFormat::json) {
    bytes = transcriptText(out, options.format);
  } else if (auto document = writeJsonPretty(toJson(out))) {
    bytes = *document + "\n";
  } else {
    // A document that cannot be serialized still writes encodeFailedText, so the file gets written
    // either way.
    bytes = encodeFailedText;
  }
  try {
    replaceFileContents(*options.outputPath, bytes);
  } catch (...) {
    fail("output-failed", "could not write " + lastPathComponent(*options.outputPath),
         describe(std::current_exception()));
  }
  // The byte count is of the string handed to replaceFileContents.
  log("transcribe.written", {{"path", *options.outputPath}, {"bytes", static_cast<std::int64_t>(bytes.size())}});
}

}  // namespace tolva
