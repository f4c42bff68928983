/*
 * Implements the helpers the one-shot commands share: the default-locale hint line, an asset
 * status check for one transcriber, sorted locale identifiers and elapsed wall-clock time.
 */
#include "commands/command_support.hpp"

#include <algorithm>

#include "app/entry.hpp"
#include "output/log.hpp"

namespace tolva {

void logLocaleHint(SpeechEngine& engine, const std::string& localeId) {
  // An explicit --locale gets no hint; only a defaulted locale does.
  if (!localeWasDefaulted()) return;
  JsonArray installed;
  try {
    for (const std::string& id : sortedIdentifiers(engine.installedLocales())) installed.emplace_back(id);
  } catch (...) {
    // The hint is a courtesy; a failing query leaves its list empty.
  }
  log("locale.hint", {{"defaultLocale", localeId},
                      {"installed", std::move(installed)},
                      {"message", localeId + " was the default locale; --locale or TOLVA_SPEECH_LOCALE chooses "
                                             "another"}});
}

AssetStatus statusFor(SpeechEngine& engine, const Locale& locale, const TranscriberPreset& preset) {
  // A temporary transcriber is made only so the inventory can be asked about it.
  return engine.assetInventory().status({engine.makeTranscriber(locale, preset)});
}

std::vector<std::string> sortedIdentifiers(const std::vector<Locale>& locales) {
  std::vector<std::string> identifiers;
  for (const auto& locale : locales) identifiers.push_back(locale.identifier());
  // std::sort on plain strings orders them byte by byte, so "de-DE" comes before "en-US".
  std::sort(identifiers.begin(), identifiers.end());
  return identifiers;
}

double elapsedMsSince(WallClock::time_point start) { return millisecondsBetween(start, WallClock::now()); }

}  // namespace tolva
