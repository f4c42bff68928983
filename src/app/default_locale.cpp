/*
 * Finds the default speech locale and where it came from. A non-empty environment variable comes
 * first, then a key in the config file under the config home, then the built-in value.
 */
#include "app/default_locale.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tolva {
namespace {

namespace fs = std::filesystem;

// A config file is a few lines; anything longer is not ours.
constexpr std::size_t configLimitBytes = 64 * 1024;

// A relative XDG_CONFIG_HOME is ignored. An unset or empty HOME falls back to the password
// database. An empty result skips the config file altogether.
fs::path configHome() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (configured && fs::path(configured).is_absolute()) return configured;
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".config";
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return fs::path(entry->pw_dir) / ".config";
  return {};
}

// The file's text when it is a regular file of sane size; a FIFO or a device
// must never hold the command up.
std::optional<std::string> readConfigFile(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= configLimitBytes) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    ssize_t got = ::read(fd, bytes.data(), bytes.size());
    // A single read call; a short read keeps only the bytes that arrived.
    if (got >= 0) text = bytes.substr(0, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// Lines are trimmed, and '#' lines are skipped. The last matching line wins, and an empty value
// clears any earlier one: "K=de-DE\nK=" yields nullopt.
std::optional<std::string> configValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
    std::string_view value = trimmed(line.substr(equals + 1));
    found = value.empty() ? std::nullopt : std::optional<std::string>(value);
  }
  return found;
}

DefaultLocale defaultLocale() {
  // An empty variable counts as unset.
  if (const char* value = std::getenv(defaultLocaleVariable); value && *value) return {value, "environment"};
  fs::path home = configHome();
  if (!home.empty()) {
    fs::path file = home / "tolva-speech" / "config";
    if (auto text = readConfigFile(file)) {
      if (auto value = configValue(*text, defaultLocaleVariable)) return {*value, file.string()};
    }
  }
  return {std::string(builtInDefaultLocale), "built-in"};
}

}  // namespace tolva
