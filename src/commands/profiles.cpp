// profiles: lists the speaker profiles, or with --remove NAME removes one.
//   {"profiles":[{"created":"2026-12-13T06:40:00Z","locale":"en-US","method":"map",
//                 "name":"alice","seconds":118.2,"utterances":29}]}
//   {"profile":"alice","removed":true}
#include "commands/commands.hpp"
#include "output/emit.hpp"
#include "output/log.hpp"
#include "output/utf8_text.hpp"
#include "platform/platform_error.hpp"

namespace tolva {
namespace {

JsonObject profileJson(const SpeakerProfileInfo& profile) {
  return {{"name", profile.name},       {"locale", profile.locale},
          {"created", profile.created}, {"utterances", profile.utterances},
          {"seconds", profile.seconds}, {"method", profile.method}};
}

void removeProfile(SpeakerProfiles& profiles, const std::string& name) {
  // The name is checked before the store is touched, so a bad name fails as bad-profile-name and
  // never as a removal error.
  if (!isProfileName(name)) {
    fail("bad-profile-name", "not a profile name: '" + withReplacementCharacters(name) + "'",
         "a profile name has 1 to 64 letters, digits, '.', '_' or '-', and does not start with '.'");
  }
  bool removed = false;
  try {
    // remove returns false when there was no such profile, which becomes unknown-profile below.
    removed = profiles.remove(name);
  } catch (...) {
    // The name goes into the message as given, since it has passed isProfileName.
    fail("remove-failed", "the speaker profile " + name + " could not be removed", describe(std::current_exception()));
  }
  if (!removed) fail("unknown-profile", "no speaker profile is named " + name);
  // The success document is emitted only after a removal actually happened.
  emitDocument(JsonObject{{"profile", name}, {"removed", true}});
}

}  // namespace

void cmdProfiles(const PlatformProvider& platform, const std::optional<std::string>& removeName) {
  log("profiles.start");
  SpeakerProfiles& profiles = platform().speech.speakerProfiles();
  // With --remove, only the removal runs and no list is produced.
  if (removeName) {
    removeProfile(profiles, *removeName);
    return;
  }
  JsonArray list;
  // A failure part-way through discards the partial list and ends the process with
  // profiles-failed.
  try {
    for (const SpeakerProfileInfo& profile : profiles.list()) list.push_back(profileJson(profile));
  } catch (...) {
    fail("profiles-failed", "the speaker profiles could not be listed", describe(std::current_exception()));
  }
  emitDocument(JsonObject{{"profiles", list}});
}

}  // namespace tolva
