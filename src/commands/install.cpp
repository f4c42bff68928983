// install: reserves a locale's slot and downloads its model assets while the
// progress sampler watches the download.
#include <algorithm>

#include "commands/command_support.hpp"
#include "commands/commands.hpp"
#include "commands/progress_sampler.hpp"
#include "locale/asset_status_name.hpp"
#include "locale/resolve_locale.hpp"
#include "locale/speech_preset.hpp"
#include "output/emit.hpp"
#include "output/log.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

bool isReserved(const std::vector<Locale>& reserved, const Locale& locale) {
  // Compares with sameLocale, so any reserved entry that denotes the same locale counts.
  return std::any_of(reserved.begin(), reserved.end(), [&](const Locale& entry) { return sameLocale(entry, locale); });
}

bool reserveLocale(AssetInventory& inventory, const Locale& locale) {
  try {
    // The returned flag becomes out.reserved; a throw ends the process with reserve-failed.
    bool reserved = inventory.reserve(locale);
    log("install.reserved", {{"value", reserved}});
    return reserved;
  } catch (...) {
    std::string description = describe(std::current_exception());
    log("install.reserveFailed", {{"error", description}});
    // fail does not return, so nothing needs to follow it.
    fail("reserve-failed", "AssetInventory.reserve threw", description);
  }
}

// Runs the installation when the inventory asks for one; returns whether it did.
bool installAssets(AssetInventory& inventory, const TranscriberModules& modules,
                   const std::shared_ptr<SampleBuffer>& samples) {
  try {
    std::shared_ptr<AssetInstallationRequest> request = inventory.assetInstallationRequest(modules);
    // A null request is not an error; the output then reports installRequested as false.
    if (!request) {
      log("install.noRequestNeeded",
          {{"reason", "assetInstallationRequest returned nil (already installed or nothing to do)"}});
      return false;
    }
    log("install.requestCreated");
    // The sampler records the request's progress into samples while downloadAndInstall runs below.
    Task sampler = startProgressSampler(request, samples);
    try {
      request->downloadAndInstall();
    } catch (...) {
      // Stopped before the failure is reported, so that "fatal" stays the last line.
      sampler.cancel();
      sampler.wait();
      throw;
    }
    // Not waited for: it holds what it reads and ends at its next check.
    sampler.cancel();
    sampler.abandon();
    log("install.downloadAndInstall.done");
    return true;
  } catch (...) {
    std::string description = describe(std::current_exception());
    log("install.failed", {{"error", description}});
    fail("install-failed", "downloadAndInstall threw", description);
  }
}

}  // namespace

void cmdInstall(const PlatformProvider& platform, const std::string& localeId) {
  log("install.start", {{"locale", localeId}});
  SpeechEngine& engine = platform().speech;
  AssetInventory& inventory = engine.assetInventory();
  auto start = WallClock::now();

  auto resolved = resolveLocale(engine, localeId);
  if (!resolved) {
    logLocaleHint(engine, localeId);
    fail("unsupported-locale", "SpeechTranscriber does not support locale " + localeId);
  }
  log("install.resolved", {{"resolved", resolved->identifier()}});

  // Both the dictation and the batch transcribers go into one module list, so a single request
  // covers both presets.
  TranscriberModules modules{engine.makeTranscriber(*resolved, SpeechPreset::dictation()),
                             engine.makeTranscriber(*resolved, SpeechPreset::batch())};
  // The status, before and after, is judged for the dictation preset alone.
  AssetStatus statusBefore = statusFor(engine, *resolved, SpeechPreset::dictation());
  log("install.statusBefore", {{"status", assetStatusName(statusBefore)}});

  std::vector<Locale> reserved = inventory.reservedLocales();
  // Refuses early only when a new slot would be needed: the locale is not yet reserved, its assets
  // are not installed, and the count has already reached the maximum, for example 3 reserved out
  // of a maximum of 3.
  if (!isReserved(reserved, *resolved) && statusBefore != AssetStatus::installed &&
      static_cast<std::int64_t>(reserved.size()) >= inventory.maximumReservedLocales()) {
    fail("locale-reservation-full", "no free AssetInventory reservation slot for " + resolved->identifier(),
         "reserved=" + std::to_string(reserved.size()) +
             " maximum=" + std::to_string(inventory.maximumReservedLocales()));
  }

  InstallOut out;
  // Reserving comes before the install. reserveLocale and installAssets each end the process
  // themselves when they fail.
  out.reserved = reserveLocale(inventory, *resolved);
  auto samples = std::make_shared<SampleBuffer>();
  out.installRequested = installAssets(inventory, modules, samples);

  // Queried again after the install, so statusBefore and statusAfter can differ.
  out.statusAfter = assetStatusName(statusFor(engine, *resolved, SpeechPreset::dictation()));
  log("install.statusAfter", {{"status", out.statusAfter}});
  out.reservedCount = static_cast<std::int64_t>(inventory.reservedLocales().size());
  log("install.reservedAfter", {{"count", out.reservedCount}});
  out.elapsedMs = elapsedMsSince(start);

  out.locale = localeId;
  out.resolvedLocale = resolved->identifier();
  out.statusBefore = assetStatusName(statusBefore);
  // Drained after the sampler was cancelled, taking the samples recorded so far.
  out.progressSamples = samples->drain();
  out.maximumReservedLocales = inventory.maximumReservedLocales();
  emit(out);
}

}  // namespace tolva
