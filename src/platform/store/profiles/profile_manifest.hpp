#pragma once
// A speaker profile's manifest, manifest.json in its directory:
//   {"created":"2026-12-13T06:40:00Z","locale":"en-US","method":"map",
//    "model":"<hash of the acoustic model, 16 hex digits>","name":"alice",
//    "seconds":120.5,"utterances":30}
// `model` binds the profile to the model it was adapted on: a profile is
// applied only to a model of the same identity.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/speaker_profiles.hpp"

namespace tolva::store {

struct ProfileManifest {
  std::string name;
  std::string locale;
  std::string created;  // UTC, ISO 8601 to the second
  std::int64_t utterances = 0;
  double seconds = 0;
  std::string method;  // "map" or "mllr"
  std::string model;

  bool operator==(const ProfileManifest&) const = default;
};

std::string manifestText(const ProfileManifest& manifest);

// The manifest in `text`, or nothing when it is not one (a missing or
// mistyped field, a name that is no profile name, an unknown method).
std::optional<ProfileManifest> parseProfileManifest(const std::string& text);

// The current time as `created` writes it.
std::string utcTimestampNow();

}  // namespace tolva::store
