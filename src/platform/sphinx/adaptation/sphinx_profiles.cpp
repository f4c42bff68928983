/*
 * Implements the engine's speaker profiles on the profile store. adapt filters and converts the
 * enrollment recordings, runs the sphinxtrain adaptation into a store draft and commits a manifest
 * describing the result. list, remove and checkUsable go straight to the store. The utterance ids
 * that adapt generates are mapped back to the caller's recordings through byId, so rejections name
 * files. profileModelFiles is the way back: it checks a stored profile against the installed
 * model, then adds the profile's means and variances, or its MLLR transform, to the model files.
 */
#include "platform/sphinx/adaptation/sphinx_profiles.hpp"

#include <sys/stat.h>

#include <cmath>
#include <map>

#include "output/log.hpp"
#include "platform/platform_error.hpp"
#include "platform/sphinx/adaptation/transcript_words.hpp"
#include "platform/sphinx/decoder/decoder_samples.hpp"
#include "platform/store/profiles/model_identity.hpp"
#include "platform/store/profiles/profile_store.hpp"

namespace tolva::sphinx {
namespace {

namespace fs = std::filesystem;

SpeakerProfileInfo infoOf(const store::ProfileManifest& manifest) {
  return {manifest.name, manifest.locale, manifest.created, manifest.utterances, manifest.seconds, manifest.method};
}

// One DecoderSamples conversion per utterance, so no state from one recording's buffers runs into
// the next; finish flushes what it still holds.
std::vector<std::int16_t> samplesOf(const EnrollmentUtterance& utterance) {
  DecoderSamples converter;
  std::vector<std::int16_t> samples;
  for (const PcmBuffer& buffer : utterance.audio) converter.convert(buffer, samples);
  converter.finish(samples);
  return samples;
}

// A regular file of the profile, not a link: the decoder opens it by name.
std::string profileFile(const fs::path& dir, const char* name, const std::string& profile) {
  struct stat status {};
  fs::path path = dir / name;
  // lstat does not follow links, so a symbolic link in the profile counts as missing, as does a
  // directory.
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw AdaptationError("profile-damaged", "the profile " + profile + " is incomplete: " + name + " is missing");
  }
  return path.string();
}

class SphinxProfiles final : public SpeakerProfiles {
 public:
  explicit SphinxProfiles(std::shared_ptr<store::ModelStore> models)
      : models_(std::move(models)), profiles_(store::storeLayoutFromEnvironment()) {}

  AdaptationOutcome adapt(const AdaptationRequest& request) override {
    std::optional<store::ModelFiles> model = models_->installedModel(request.locale);
    if (!model) throw PlatformError("no model is installed for " + request.locale.identifier());
    try {
      // Only checks that bw is present, before any audio is converted; the path itself is not used
      // here.
      trainingToolPath("bw");
    } catch (const PlatformError& error) {
      throw AdaptationError("adaptation-unavailable", error.what());
    }
    AdaptationOutcome outcome;
    outcome.rejected = request.rejected;
    std::map<std::string, const EnrollmentUtterance*> byId;
    std::vector<AdaptationUtterance> utterances = usableUtterances(request, *model, outcome.rejected, byId);
    if (utterances.empty()) {
      throw AdaptationError("no-usable-utterance", "no recording can be used for adaptation", outcome.rejected);
    }

    store::ProfileDraft draft = profiles_.draft(request.profile);
    // The tools are started through this same executable: runTrainingTool puts
    // trainingToolArgument and the tool's path after it.
    AdaptationJob job{
        *model, draft.workDir(), draft.dir(), defaultAdaptationMethod, {"/proc/self/exe", request.stopFd}};
    std::set<std::string> unaligned;
    try {
      unaligned = runAdaptation(job, utterances);
    } catch (const StoppedError&) {
      throw AdaptationError("stopped", "adaptation was stopped");
    } catch (const NoAlignmentError&) {
      // No utterance aligned, so every one that was sent is rejected, along with those filtered
      // out earlier.
      for (const auto& [id, utterance] : byId) outcome.rejected.push_back({utterance->file, notAligned});
      throw AdaptationError("no-usable-utterance", "no recording could be aligned with its transcript",
                            outcome.rejected);
    }
    store::ProfileManifest manifest;
    manifest.name = request.profile;
    manifest.locale = request.locale.bcp47();
    manifest.created = store::utcTimestampNow();
    manifest.method = methodName(job.method);
    manifest.model = store::modelIdentity(model->acousticModel);
    // byId is ordered by id string, which matches the order of acceptance while the ids stay at
    // four digits.
    for (const auto& [id, utterance] : byId) {
      if (unaligned.count(id)) {
        outcome.rejected.push_back({utterance->file, notAligned});
        continue;
      }
      ++manifest.utterances;
      manifest.seconds += utterance->seconds;
    }
    // Rounds to milliseconds: 12.34567 s is stored as 12.346.
    manifest.seconds = std::round(manifest.seconds * 1000) / 1000;
    draft.commit(manifest);
    log("adapt.stored", {{"profile", manifest.name}, {"method", manifest.method}});
    outcome.profile = infoOf(manifest);
    return outcome;
  }

  std::vector<SpeakerProfileInfo> list() override {
    std::vector<SpeakerProfileInfo> infos;
    for (const store::ProfileManifest& manifest : profiles_.list()) infos.push_back(infoOf(manifest));
    return infos;
  }

  bool remove(const std::string& name) override { return profiles_.remove(name); }

  void checkUsable(const std::string& name, const Locale& locale) override {
    std::optional<store::ModelFiles> model = models_->installedModel(locale);
    if (!model) throw PlatformError("no model is installed for " + locale.identifier());
    // Called for its checks only; the returned files are dropped.
    profileModelFiles(*model, locale, name);
  }

 private:
  static constexpr const char* notAligned = "the audio does not align with its transcript";

  // The utterances whose every word the dictionary knows, converted to the
  // decoder's samples and named u0001, u0002, ...; rejections for the rest.
  static std::vector<AdaptationUtterance> usableUtterances(const AdaptationRequest& request,
                                                           const store::ModelFiles& model,
                                                           std::vector<RejectedFile>& rejected,
                                                           std::map<std::string, const EnrollmentUtterance*>& byId) {
    DictionaryWords dictionary(model.dictionary);
    std::vector<AdaptationUtterance> utterances;
    for (const EnrollmentUtterance& enrollment : request.utterances) {
      std::vector<std::string> words = transcriptWords(enrollment.transcript);
      if (words.empty()) {
        rejected.push_back({enrollment.file, "the transcript has no words"});
        continue;
      }
      if (auto unknown = dictionary.firstUnknown(words)) {
        rejected.push_back({enrollment.file, "the word \"" + *unknown + "\" is not in the dictionary"});
        continue;
      }
      char id[16];
      // Numbered by accepted utterances, not by position in the request. If the second recording
      // is rejected, the third becomes u0002. Past 9999 the number grows a digit, which still fits
      // the buffer.
      std::snprintf(id, sizeof id, "u%04zu", utterances.size() + 1);
      utterances.push_back({id, samplesOf(enrollment), std::move(words)});
      // The pointer points into request.utterances, so byId is valid only while the request lives.
      byId[id] = &enrollment;
    }
    return utterances;
  }

  std::shared_ptr<store::ModelStore> models_;
  store::ProfileStore profiles_;
};

}  // namespace

std::unique_ptr<SpeakerProfiles> makeSphinxProfiles(std::shared_ptr<store::ModelStore> store) {
  return std::make_unique<SphinxProfiles>(std::move(store));
}

store::ModelFiles profileModelFiles(const store::ModelFiles& model, const Locale& locale, const std::string& name) {
  store::ProfileStore profiles(store::storeLayoutFromEnvironment());
  std::optional<store::ProfileManifest> manifest = profiles.read(name);
  if (!manifest) throw AdaptationError("unknown-profile", "no speaker profile is named " + name);
  // The identity of the installed acoustic model must match the one recorded at adaptation, so a
  // profile made on an earlier model is refused even for the same locale.
  if (manifest->locale != locale.bcp47() || manifest->model != store::modelIdentity(model.acousticModel)) {
    throw AdaptationError("profile-model-mismatch", "the speaker profile " + name + " was adapted on another model (" +
                                                        manifest->locale + ") than the one of " + locale.bcp47());
  }
  store::ModelFiles files = model;
  fs::path dir = profiles.profileDir(name);
  // Any method other than "mllr" is read as a MAP profile, with means and variances.
  if (manifest->method == "mllr") {
    files.mllrTransform = profileFile(dir, mllrTransformFile, name);
  } else {
    files.means = profileFile(dir, adaptedMeansFile, name);
    files.variances = profileFile(dir, adaptedVariancesFile, name);
  }
  return files;
}

}  // namespace tolva::sphinx
