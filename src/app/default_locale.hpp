#pragma once
// The locale that install and transcribe run on when no --locale is given:
// the user's default, from TOLVA_SPEECH_LOCALE or else from the same key in
// $XDG_CONFIG_HOME/tolva-speech/config (lines of KEY=VALUE, # comments), and
// without either the built-in de-DE.

#include <optional>
#include <string>
#include <string_view>

namespace tolva {

inline constexpr std::string_view builtInDefaultLocale = "de-DE";
inline constexpr const char* defaultLocaleVariable = "TOLVA_SPEECH_LOCALE";

struct DefaultLocale {
  std::string id;
  std::string source;  // "built-in", "environment" or the config file's path
};

DefaultLocale defaultLocale();

// The value of `key` in a config file's text: the last line "KEY=VALUE",
// blanks around both trimmed; nothing when absent or empty.
std::optional<std::string> configValue(std::string_view text, std::string_view key);

}  // namespace tolva
