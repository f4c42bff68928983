/*
 * Declares one entry point per subcommand. Each one-shot handler receives a PlatformProvider and
 * calls it when it needs the platform, as cmdInstall and cmdProfiles do. runListen takes the
 * platform itself and is marked noreturn.
 */
#pragma once
// The subcommand handlers. A one-shot handler emits its document and returns,
// or ends the process through fail(). runListen never returns.

#include <optional>
#include <string>
#include <vector>

#include "commands/batch_options.hpp"
#include "commands/transcribe_options.hpp"
#include "platform/platform.hpp"

namespace tolva {

void cmdProbe(const PlatformProvider& platform, const std::optional<std::string>& requestedLocaleId);
void cmdInstall(const PlatformProvider& platform, const std::string& localeId);
void cmdRelease(const PlatformProvider& platform, const std::string& localeId);
void cmdTranscribe(const PlatformProvider& platform, const std::string& path, const std::string& localeId,
                   bool autoInstall, const TranscribeOptions& options = {});
// The options arrive still wrapped in parseBatchOptions' variant, which may hold a usage message
// instead of BatchOptions.
void cmdBatch(const PlatformProvider& platform, const std::vector<std::string>& operands, const std::string& localeId,
              const std::variant<BatchOptions, std::string>& options);
void cmdDevices(const PlatformProvider& platform);
void cmdAdapt(const PlatformProvider& platform, const std::string& dir, const std::string& profile,
              const std::optional<std::string>& localeId);
// When removeName is set, the profile with that name is removed; when it is empty, the profiles
// are listed.
void cmdProfiles(const PlatformProvider& platform, const std::optional<std::string>& removeName);
[[noreturn]] void runListen(Platform& platform);

}  // namespace tolva
