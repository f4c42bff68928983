/*
 * Turns a speaker profile's manifest into one line of compact JSON and back. On the way in, every
 * field must be present with its type, the name must be a profile name and the method must be map
 * or mllr. It also stamps the current UTC time in the form that created holds.
 */
#include "platform/store/profiles/profile_manifest.hpp"

#include <ctime>
#include <nlohmann/json.hpp>

#include "output/json_writer.hpp"

namespace tolva::store {

std::string manifestText(const ProfileManifest& manifest) {
  JsonObject object{{"name", manifest.name},       {"locale", manifest.locale},
                    {"created", manifest.created}, {"utterances", manifest.utterances},
                    {"seconds", manifest.seconds}, {"method", manifest.method},
                    {"model", manifest.model}};
  // Seconds are finite (counted from samples), so the encoding cannot fail.
  return writeJsonCompact(object).value_or("{}") + "\n";
}

std::optional<ProfileManifest> parseProfileManifest(const std::string& text) {
  // Parsed without exceptions: malformed text gives a discarded value, which is not an object, so
  // nothing is returned.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  ProfileManifest manifest;
  try {
    manifest.name = json.at("name").get<std::string>();
    manifest.locale = json.at("locale").get<std::string>();
    manifest.created = json.at("created").get<std::string>();
    manifest.utterances = json.at("utterances").get<std::int64_t>();
    manifest.seconds = json.at("seconds").get<double>();
    manifest.method = json.at("method").get<std::string>();
    manifest.model = json.at("model").get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // Type checks alone do not make a manifest; a bad name or an unknown method rejects it too.
  if (!isProfileName(manifest.name) || (manifest.method != "map" && manifest.method != "mllr")) return std::nullopt;
  return manifest;
}

std::string utcTimestampNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  // The format yields 20 characters for a four-digit year, well inside the 32-byte buffer with its
  // NUL.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace tolva::store
