// adapt: builds a speaker profile from a directory of recordings with their
// transcripts. The document:
//   {"locale":"en-US","method":"map","profile":"alice",
//    "rejected":[{"file":"b.ogg","reason":"no transcript (b.txt)"}],
//    "seconds":118.2,"utterances":29}
// SIGTERM and SIGINT stop it: the running sphinxtrain program is killed and
// no profile is written.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "commands/command_support.hpp"
#include "commands/commands.hpp"
#include "commands/enrollment_files.hpp"
#include "commands/termination_stop.hpp"
#include "locale/resolve_locale.hpp"
#include "output/emit.hpp"
#include "output/log.hpp"
#include "output/utf8_text.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

// Gives sorted identifiers joined by commas for error details, such as "installed=de-DE,en-US".
// With nothing installed the detail is just "installed=".
std::string installedList(SpeechEngine& engine) {
  std::string list;
  for (const std::string& id : sortedIdentifiers(engine.installedLocales())) list += (list.empty() ? "" : ",") + id;
  return list;
}

// The locale to adapt: the one asked for, which must be installed, or the
// only one installed.
Locale adaptedLocale(SpeechEngine& engine, const std::optional<std::string>& localeId) {
  // With no --locale, exactly one installed locale is used. With zero or several, the message
  // gives the count, for example "--locale is required: 0 locales are installed".
  if (!localeId) {
    std::vector<Locale> installed = engine.installedLocales();
    if (installed.size() == 1) return installed.front();
    fail("locale-required", "--locale is required: " + std::to_string(installed.size()) + " locales are installed",
         "installed=" + installedList(engine));
  }
  auto resolved = resolveLocale(engine, *localeId);
  if (!resolved)
    fail("unsupported-locale", "no model supports locale " + *localeId, "installed=" + installedList(engine));
  // The installed entry that sameLocale matches is returned, not the resolved one, so the engine's
  // own installed form goes into the request.
  for (const Locale& locale : engine.installedLocales()) {
    if (sameLocale(locale, *resolved)) return locale;
  }
  fail("locale-not-installed", "the model of " + resolved->identifier() + " is not installed",
       "installed=" + installedList(engine));
}

// File names and reasons go through withReplacementCharacters before they enter the document, as
// every path-derived string in this command does.
JsonArray rejectedJson(const std::vector<RejectedFile>& rejected) {
  JsonArray items;
  for (const RejectedFile& file : rejected) {
    items.push_back(
        JsonObject{{"file", withReplacementCharacters(file.file)}, {"reason", withReplacementCharacters(file.reason)}});
  }
  return items;
}

std::string rejectedText(const std::vector<RejectedFile>& rejected) {
  std::string text;
  // Builds one detail string such as "a.ogg: reason; b.ogg: reason", and the replacement runs over
  // the joined text.
  for (const RejectedFile& file : rejected) text += (text.empty() ? "" : "; ") + file.file + ": " + file.reason;
  return withReplacementCharacters(text);
}

}  // namespace

void cmdAdapt(const PlatformProvider& platform, const std::string& dir, const std::string& profile,
              const std::optional<std::string>& localeId) {
  // Logged before any check, so a run that fails validation still records its inputs.
  log("adapt.start", {{"dir", withReplacementCharacters(dir)}, {"profile", withReplacementCharacters(profile)}});
  if (!isProfileName(profile)) {
    fail("bad-profile-name", "not a profile name: '" + withReplacementCharacters(profile) + "'",
         "a profile name has 1 to 64 letters, digits, '.', '_' or '-', and does not start with '.'");
  }
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined is reported as not
  // found rather than escaping as an exception.
  if (!std::filesystem::is_directory(dir, error)) {
    fail("no-such-directory", "recordings directory not found: " + withReplacementCharacters(dir));
  }
  // The platform is obtained only after the cheap argument checks have passed.
  Platform& real = platform();
  Locale locale = adaptedLocale(real.speech, localeId);
  log("adapt.locale", {{"locale", locale.bcp47()}});

  // The two empty members are filled just below from readEnrollmentFiles. The stop from
  // stopOnTerminationSignals is set up before the files are read.
  AdaptationRequest request{profile, locale, {}, {}, stopOnTerminationSignals()};
  EnrollmentFiles files = readEnrollmentFiles(real.audio, dir);
  request.utterances = std::move(files.utterances);
  request.rejected = std::move(files.rejected);
  log("adapt.read", {{"usable", static_cast<std::int64_t>(request.utterances.size())},
                     {"rejected", static_cast<std::int64_t>(request.rejected.size())}});
  // When every recording was rejected, the detail lists each file with its reason.
  if (request.utterances.empty()) {
    fail("no-usable-utterance", "no recording in the directory can be used for adaptation",
         rejectedText(request.rejected));
  }
  AdaptationOutcome outcome;
  try {
    outcome = real.speech.speakerProfiles().adapt(request);
  } catch (const AdaptationError& failure) {
    // An AdaptationError keeps its own code, and its rejected files become the detail only when
    // the list is non-empty.
    fail(failure.code(), failure.what(),
         failure.rejected().empty() ? std::nullopt : std::optional(rejectedText(failure.rejected())));
  } catch (...) {
    fail("adaptation-failed", "the speaker profile could not be made", describe(std::current_exception()));
  }
  // The profile fields and the rejected list come from the outcome that adapt returned, not from
  // the request.
  emitDocument(JsonObject{{"profile", outcome.profile.name},
                          {"locale", outcome.profile.locale},
                          {"method", outcome.profile.method},
                          {"utterances", outcome.profile.utterances},
                          {"seconds", outcome.profile.seconds},
                          {"rejected", rejectedJson(outcome.rejected)}});
}

}  // namespace tolva
