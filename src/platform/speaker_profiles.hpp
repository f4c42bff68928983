#pragma once
// The speaker profiles seam: adapting a locale's model to one speaker from
// transcribed recordings, and the profiles kept in the store.
// Every operation blocks until done; failures throw PlatformError carrying
// the platform's description, or AdaptationError with a code of its own.
//
// Thread contract: any thread, one call at a time per caller.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "locale/locale.hpp"
#include "platform/audio.hpp"

namespace tolva {

// Letters, digits, '.', '_' and '-', 1 to 64 bytes, not starting with '.':
// a file name of its own in any directory.
bool isProfileName(std::string_view name);

struct SpeakerProfileInfo {
  std::string name;
  std::string locale;   // identifier with a hyphen, "en-US"
  std::string created;  // UTC, ISO 8601
  std::int64_t utterances = 0;
  double seconds = 0;
  std::string method;
};

// One enrollment recording: its file name (for rejections), its transcript
// and its decoded audio.
struct EnrollmentUtterance {
  std::string file;
  std::string transcript;
  std::vector<PcmBuffer> audio;
  double seconds = 0;
};

struct RejectedFile {
  std::string file;
  std::string reason;
};

struct AdaptationRequest {
  std::string profile;  // a valid profile name
  Locale locale;        // an installed locale
  std::vector<EnrollmentUtterance> utterances;
  std::vector<RejectedFile> rejected;  // files the caller could not use already
  int stopFd = -1;                     // turns readable when the work must stop
};

struct AdaptationOutcome {
  SpeakerProfileInfo profile;
  std::vector<RejectedFile> rejected;  // the request's and the platform's own
};

// A failure with its own error code: "no-usable-utterance" (with the
// rejections so far), "adaptation-unavailable", "stopped".
class AdaptationError : public std::runtime_error {
 public:
  AdaptationError(std::string code, const std::string& message, std::vector<RejectedFile> rejected = {})
      : std::runtime_error(message), code_(std::move(code)), rejected_(std::move(rejected)) {}
  const std::string& code() const { return code_; }
  const std::vector<RejectedFile>& rejected() const { return rejected_; }

 private:
  std::string code_;
  std::vector<RejectedFile> rejected_;
};

class SpeakerProfiles {
 public:
  virtual ~SpeakerProfiles() = default;
  // Adapts the locale's model and stores the profile, replacing one of the
  // same name.
  virtual AdaptationOutcome adapt(const AdaptationRequest& request) = 0;
  // Sorted by name.
  virtual std::vector<SpeakerProfileInfo> list() = 0;
  // Whether there was such a profile.
  virtual bool remove(const std::string& name) = 0;
  // Returns when the profile can be applied to the locale's installed model;
  // throws AdaptationError "unknown-profile" when there is no such profile,
  // "profile-model-mismatch" when it was adapted on another model.
  virtual void checkUsable(const std::string& name, const Locale& locale) = 0;
};

}  // namespace tolva
