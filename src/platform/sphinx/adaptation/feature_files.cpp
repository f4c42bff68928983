/*
 * Turns 16-bit samples into the cepstral feature files sphinxtrain reads, using the decoder
 * library's front end configured from the model's feat.params. The constructor builds one front
 * end, held in Native. featureFile reuses that front end for each utterance, starting and ending
 * an utterance around each call. Every call into the library, including teardown, happens inside
 * an enterLibrary scope.
 */
#include "platform/sphinx/adaptation/feature_files.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform_error.hpp"
#include "platform/sphinx/decoder/sphinx_library.hpp"
#include "platform/sphinx/decoder/sphinx_options.hpp"

namespace tolva::sphinx {

struct FeatureWriter::Native {
  cmd_ln_t* config = nullptr;
  fe_t* frontEnd = nullptr;

  // Frees the front end before the config it was built from; either may be null when the
  // constructor threw.
  ~Native() {
    auto library = enterLibrary();
    if (frontEnd) fe_free(frontEnd);
    if (config) cmd_ln_free_r(config);
  }
};

namespace {

// Frames asked of the front end per call; the row buffer below holds one more row than this.
constexpr int32 framesPerStep = 256;

}  // namespace

FeatureWriter::FeatureWriter(const std::string& acousticModel) : native_(std::make_unique<Native>()) {
  auto library = enterLibrary();
  native_->config = parseOptions({{"-remove_silence", "no"}, {"-logfn", "/dev/null"}});
  std::string params = acousticModel + "/feat.params";
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing; such a path counts as no
  // feat.params, and the default options stand.
  if (native_->config && std::filesystem::is_regular_file(params, error)) {
    // A failed parse yields null. That leaves frontEnd unset, and the check below then throws.
    native_->config = cmd_ln_parse_file_r(native_->config, ps_args(), params.c_str(), FALSE);
  }
  if (native_->config) native_->frontEnd = fe_init_auto_r(native_->config);
  if (!native_->frontEnd) throw PlatformError("the model's front-end parameters were refused (" + params + ")");
}

FeatureWriter::~FeatureWriter() = default;

std::string FeatureWriter::featureFile(std::span<const std::int16_t> samples) {
  fe_t* frontEnd = native_->frontEnd;
  const int width = fe_get_output_size(frontEnd);
  std::vector<mfcc_t> frames;
  std::vector<mfcc_t> block(static_cast<std::size_t>(framesPerStep + 1) * width);
  std::vector<mfcc_t*> rows;
  for (int32 i = 0; i <= framesPerStep; ++i) rows.push_back(block.data() + static_cast<std::size_t>(i) * width);
  if (fe_start_utt(frontEnd) < 0) throw PlatformError("the front end failed to start an utterance");
  const int16* next = samples.data();
  std::size_t left = samples.size();
  while (left > 0) {
    int32 count = framesPerStep;
    // The call advances next and left past the samples it used and sets count to the frames it
    // wrote, at most framesPerStep.
    if (fe_process_frames(frontEnd, &next, &left, rows.data(), &count, nullptr) < 0) {
      throw PlatformError("the front end failed on the audio");
    }
    frames.insert(frames.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count) * width);
    if (count == 0 && left > 0) break;  // fewer samples than a frame
  }
  int32 last = 0;
  fe_end_utt(frontEnd, rows[0], &last);
  frames.insert(frames.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(last) * width);

  // The leading count is of values, not frames: 100 frames of width 13 give 1300, in a file of 4 +
  // 5200 bytes.
  std::string out(sizeof(std::int32_t) + frames.size() * sizeof(float), '\0');
  auto count = static_cast<std::int32_t>(frames.size());
  std::memcpy(out.data(), &count, sizeof count);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto value = static_cast<float>(MFCC2FLOAT(frames[i]));
    std::memcpy(out.data() + sizeof count + i * sizeof value, &value, sizeof value);
  }
  return out;
}

}  // namespace tolva::sphinx
