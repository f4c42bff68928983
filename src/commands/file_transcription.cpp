/*
 * Runs the shared transcription path in two stages. prepareTranscription resolves the locale,
 * makes a transcriber for the preset the options need, and checks or auto-installs its model
 * assets. It then validates any speaker profile, throwing CommandFailure at the first problem.
 * transcribeAudioFile opens one file and feeds it to an analyzer built on that transcriber, while
 * a ResultCollector and TranscribeProgress follow along. It returns a TranscriptionOut holding the
 * joined, trimmed transcript, the shaped segments and the timing figures. The setup must run
 * first, and its transcriber goes to the first file only.
 */
#include "commands/file_transcription.hpp"

#include <sys/stat.h>

#include "app/path_name.hpp"
#include "commands/command_support.hpp"
#include "commands/result_collector.hpp"
#include "commands/transcribe_progress.hpp"
#include "commands/transcript_shaping.hpp"
#include "locale/asset_status_name.hpp"
#include "locale/graphemes.hpp"
#include "locale/resolve_locale.hpp"
#include "locale/speech_preset.hpp"
#include "locale/trim.hpp"
#include "output/log.hpp"
#include "output/utf8_text.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

std::string joined(const std::vector<std::string>& values, const std::string& separator) {
  std::string out;
  // The separator goes only between values: {"a","b","c"} joined with "," gives "a,b,c", and an
  // empty list gives "".
  for (const auto& value : values) out += (out.empty() ? "" : separator) + value;
  return out;
}

CommandFailure unsupported(SpeechEngine& engine, const std::string& localeId) {
  std::vector<Locale> supported = engine.supportedLocales();
  // The hint is logged before the failure is returned, so it comes before whatever reports that
  // failure.
  logLocaleHint(engine, localeId);
  return {"unsupported-locale",
          "SpeechTranscriber has no model for '" + localeId + "' \xE2\x80\x94 it supports only " +
              std::to_string(supported.size()) + " locales; there is no download that adds it",
          joined(sortedIdentifiers(supported), ",")};
}

void autoInstall(AssetInventory& inventory, const Locale& locale, const TranscriberModules& modules) {
  log("transcribe.autoInstalling");
  try {
    inventory.reserve(locale);
  } catch (...) {
    // A reservation that cannot be made does not stop the install.
  }
  try {
    // A null request means nothing needs installing, so no done line is logged.
    if (auto request = inventory.assetInstallationRequest(modules)) {
      request->downloadAndInstall();
      log("transcribe.autoInstall.done");
    }
  } catch (...) {
    // Any failure of the request or the download becomes one asset-install-failed failure, with
    // the exception's description as its detail.
    throw CommandFailure("asset-install-failed", "could not install locale assets", describe(std::current_exception()));
  }
}

void ensureInstalled(SpeechEngine& engine, const Locale& resolved, const TranscriberModules& modules,
                     AssetStatus status, bool autoInstallOn) {
  // Unsupported is tested first because no install can change it. Installed then returns without
  // touching the inventory.
  if (status == AssetStatus::unsupported) {
    throw CommandFailure("locale-unsupported-on-device",
                         "assets for " + resolved.identifier() +
                             " report 'unsupported' on this machine \xE2\x80\x94 no download will fix this");
  }
  if (status == AssetStatus::installed) return;
  // Every other status fails here unless autoInstallOn is set, and the message names that status.
  if (!autoInstallOn) {
    throw CommandFailure("asset-not-installed", "locale assets for " + resolved.identifier() + " are '" +
                                                    assetStatusName(status) +
                                                    "' \xE2\x80\x94 rerun with --auto-install or run `install` first");
  }
  autoInstall(engine.assetInventory(), resolved, modules);
}

TranscriberPreset presetFor(const TranscribeOptions& options) {
  // Word timings are added to the batch preset only when the options need them. An unset profile
  // becomes the empty string.
  TranscriberPreset preset =
      options.needsWordTimings() ? SpeechPreset::withWordTimings(SpeechPreset::batch()) : SpeechPreset::batch();
  preset.profile = options.profile.value_or("");
  return preset;
}

// The profile exists and fits the locale's model: checked before any audio
// is read, so that a wrong name is its own error, not a failed analysis.
void checkProfile(SpeechEngine& engine, const Locale& resolved, const std::string& profile) {
  try {
    engine.speakerProfiles().checkUsable(profile, resolved);
  } catch (const AdaptationError& error) {
    // An AdaptationError keeps its own code; only its message is passed through
    // withReplacementCharacters.
    throw CommandFailure(error.code(), withReplacementCharacters(error.what()));
  } catch (...) {
    throw CommandFailure("profile-failed", "the speaker profile " + profile + " could not be read",
                         describe(std::current_exception()));
  }
  log("transcribe.profile", {{"profile", profile}});
}

std::unique_ptr<AudioFile> openAudio(AudioSystem& audio, const std::string& path) {
  try {
    return audio.openFile(path);
  } catch (...) {
    throw CommandFailure("audio-open-failed",
                         "AVAudioFile could not read " + lastPathComponent(path) +
                             " \xE2\x80\x94 AVFoundation does not decode this container/codec",
                         describe(std::current_exception()));
  }
}

// Must be called inside a catch block, because it reads std::current_exception(). It stops the
// progress reporter and the collector before the failure is thrown.
CommandFailure analysisFailure(ResultCollector& collector, TranscribeProgress& progress) {
  std::string description = describe(std::current_exception());
  progress.stop();
  collector.stop();
  return {"analyze-failed", "analyzeSequence/finalize threw", description};
}

// Feeds the whole file to the analyzer while the collector gathers results
// and the progress reporter follows how far the analysis has got.
CollectedResults analyze(SpeechAnalyzer& analyzer, AudioFile& file, double duration, ResultCollector& collector) {
  log("transcribe.analyzeSequence.begin");
  TranscribeProgress progress(analyzer, duration);
  std::optional<double> lastTime;
  try {
    lastTime = analyzer.analyzeSequence(file);
  } catch (...) {
    throw analysisFailure(collector, progress);
  }
  // On success the reporter gets finish(); both failure paths call stop() instead.
  progress.finish();
  log("transcribe.analyzeSequence.end", {{"lastTime", lastTime ? JsonValue(*lastTime) : JsonValue(-1)}});
  try {
    analyzer.finalizeAndFinishThroughEndOfInput();
  } catch (...) {
    throw analysisFailure(collector, progress);
  }
  log("transcribe.finalized");
  // Reached only after finalization succeeded; on either failure path the collector was stopped
  // instead.
  return collector.finish();
}

// Segments cut to the longest length asked for; words only when asked for.
std::vector<Segment> shapedSegments(std::vector<Segment> segments, const TranscribeOptions& options) {
  if (options.maxSegmentSeconds) segments = limitSegmentLength(std::move(segments), *options.maxSegmentSeconds);
  // Words are dropped only for json output without --words; any other format, such as txt, keeps
  // them.
  if (!options.words && options.format == TranscriptFormat::json) {
    for (Segment& segment : segments) segment.words.reset();
  }
  return segments;
}

}  // namespace

bool fileSystemEntryExists(const std::string& path) {
  // stat follows links, so a dangling symlink counts as absent.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

TranscriptionSetup prepareTranscription(SpeechEngine& engine, const std::string& localeId, bool autoInstallOn,
                                        const TranscribeOptions& options) {
  auto resolved = resolveLocale(engine, localeId);
  // An unsupported locale is thrown before any transcriber is made.
  if (!resolved) throw unsupported(engine, localeId);
  log("transcribe.localeResolved", {{"resolved", resolved->identifier()}});

  auto transcriber = engine.makeTranscriber(*resolved, presetFor(options));
  TranscriberModules modules{transcriber};
  // The status is read once and kept as statusBefore, even if the auto-install below changes it.
  AssetStatus statusBefore = engine.assetInventory().status(modules);
  log("transcribe.assetStatus", {{"status", assetStatusName(statusBefore)}});
  ensureInstalled(engine, *resolved, modules, statusBefore, autoInstallOn);
  // The profile is checked after the assets, so a missing model is reported before a bad profile
  // name.
  if (options.profile) checkProfile(engine, *resolved, *options.profile);
  return {*resolved, localeId, statusBefore, options, transcriber};
}

TranscriptionOut transcribeAudioFile(Platform& platform, TranscriptionSetup& setup, const std::string& path) {
  // Checked first, so a missing path fails as no-such-file instead of audio-open-failed.
  if (!fileSystemEntryExists(path)) throw CommandFailure("no-such-file", "audio file not found: " + path);
  // The setup's transcriber serves the first file; each further one gets its own.
  std::shared_ptr<SpeechTranscriber> transcriber = std::move(setup.transcriber);
  // A moved-from shared_ptr is null, so every later call makes a fresh transcriber from the stored
  // locale and options.
  if (!transcriber) transcriber = platform.speech.makeTranscriber(setup.resolved, presetFor(setup.options));

  std::unique_ptr<AudioFile> file = openAudio(platform.audio, path);
  AudioFormat format = file->processingFormat();
  std::int64_t frames = file->length();
  // Duration comes from the declared frame count: 480000 frames at 48000 Hz give 10 s.
  double duration = static_cast<double>(frames) / format.sampleRate;
  log("transcribe.audioOpened", {{"sampleRate", format.sampleRate},
                                 {"channels", format.channelCount},
                                 {"frames", frames},
                                 {"durationSec", duration}});

  // Timing starts after the file is opened, so processingTimeMs covers creating the analyzer, the
  // analysis and finalization.
  auto start = WallClock::now();
  auto analyzer = platform.speech.makeAnalyzer({transcriber});
  ResultCollector collector(transcriber->results(), setup.options.needsWordTimings());
  CollectedResults collected = analyze(*analyzer, *file, duration, collector);
  double processingTimeMs = elapsedMsSince(start);

  TranscriptionOut out;
  std::string joinedText;
  // Segment texts are concatenated with no separator, and only the ends of the result are trimmed.
  for (const auto& segment : collected.segments) joinedText += segment.text;
  out.transcript = trimWhitespaceAndNewlines(joinedText);
  out.language = setup.resolved.identifier();
  out.duration = duration;
  // This must follow the join, because the segments are moved away here; the transcript therefore
  // keeps the uncut text.
  out.segments = shapedSegments(std::move(collected.segments), setup.options);
  out.processingTimeMs = processingTimeMs;
  out.localeUsed = setup.resolved.identifier();
  out.localeRequested = setup.localeId;
  out.assetStatusBefore = assetStatusName(setup.statusBefore);
  out.audioFormat = formatDescription(format) + " " + std::to_string(static_cast<int>(format.commonFormat));
  // Processing time divided by audio time: 5000 ms on 10 s of audio gives 0.5. Zero-length audio
  // leaves the factor unset, and it is logged as -1.
  if (duration > 0) out.realtimeFactor = processingTimeMs / 1000 / duration;
  out.alternativesCount = collected.alternatives;

  log("transcribe.done", {{"segments", static_cast<std::int64_t>(out.segments.size())},
                          {"chars", static_cast<std::int64_t>(graphemeCount(out.transcript))},
                          {"elapsedMs", processingTimeMs},
                          {"realtimeFactor", out.realtimeFactor ? JsonValue(*out.realtimeFactor) : JsonValue(-1.0)}});
  return out;
}

}  // namespace tolva
