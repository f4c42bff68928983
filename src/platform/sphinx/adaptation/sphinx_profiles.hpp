#pragma once
// The speaker profiles of the PocketSphinx engine: adaptation with
// sphinxtrain (adaptation_run.hpp) into the store's profiles
// (store/profiles/profile_store.hpp), and the model files a profile decodes
// with.

#include <memory>
#include <string>

#include "platform/speaker_profiles.hpp"
#include "platform/sphinx/adaptation/adaptation_run.hpp"
#include "platform/store/model_store.hpp"

namespace tolva::sphinx {

// The method a new profile is made with.
inline constexpr AdaptationMethod defaultAdaptationMethod = AdaptationMethod::map;

std::unique_ptr<SpeakerProfiles> makeSphinxProfiles(std::shared_ptr<store::ModelStore> store);

// The model files of `model` adapted by the profile `name`: its parameters
// added to them. Throws AdaptationError "unknown-profile" when there is no
// such profile, "profile-model-mismatch" when it was adapted on another
// model or for another locale.
store::ModelFiles profileModelFiles(const store::ModelFiles& model, const Locale& locale, const std::string& name);

}  // namespace tolva::sphinx
