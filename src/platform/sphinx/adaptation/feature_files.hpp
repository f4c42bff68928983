#pragma once
// Cepstral feature files for sphinxtrain, computed with the model's own front
// end: the front-end parameters of its feat.params, through the library's
// front end, so that bw sees the same cepstra the decoder computes. Silence
// is kept (bw aligns it); the dynamic features and the cepstral mean are
// bw's own business (-feat, -cmn).
//
// A file holds an int32 count of values, then the frames' float32 cepstra,
// in this machine's byte order (readers swap by the count and file size).
//
// Thread contract: one thread at a time per writer.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tolva::sphinx {

class FeatureWriter {
 public:
  // A front end for the acoustic model in `acousticModel` (its feat.params,
  // when it has one). Throws PlatformError when the parameters are refused.
  explicit FeatureWriter(const std::string& acousticModel);
  ~FeatureWriter();
  FeatureWriter(const FeatureWriter&) = delete;
  FeatureWriter& operator=(const FeatureWriter&) = delete;

  // The cepstra of 16 kHz mono samples, in the file's layout. Throws
  // PlatformError when the front end fails.
  std::string featureFile(std::span<const std::int16_t> samples);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace tolva::sphinx
