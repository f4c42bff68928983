#pragma once
// One speaker adaptation of an acoustic model: feature files of the
// utterances, the model in the form sphinxtrain reads (text mdef, mixture
// weights), bw's statistics, then the estimate of the chosen method:
//   map   map_adapt's means and variances (the decoder's -mean, -var)
//   mllr  mllr_solve's transform of the means (the decoder's -mllr)
// Every program runs as a bounded child (training_tool.hpp).

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sphinx/adaptation/training_tool.hpp"
#include "platform/store/model_store.hpp"

namespace tolva::sphinx {

enum class AdaptationMethod { map, mllr };

// "map" or "mllr".
std::string methodName(AdaptationMethod method);

// The files of each method's result, as named in its output directory.
inline constexpr const char* adaptedMeansFile = "means";
inline constexpr const char* adaptedVariancesFile = "variances";
inline constexpr const char* mllrTransformFile = "mllr_matrix";

struct AdaptationUtterance {
  std::string id;                     // letters, digits and '_' only: a file name and a control-file word
  std::vector<std::int16_t> samples;  // 16 kHz mono
  std::vector<std::string> words;     // every one in the model's dictionary
};

struct AdaptationJob {
  store::ModelFiles model;
  std::filesystem::path workDir;    // empty, ours to fill
  std::filesystem::path outputDir;  // existing; receives the result's files
  AdaptationMethod method = AdaptationMethod::map;
  TrainingToolRun run;
};

// Runs the adaptation and returns the ids of the utterances bw could not
// align; the others made the result. Throws PlatformError when no result
// could be made (NoAlignmentError when no utterance aligned), StoppedError
// when stopped.
std::set<std::string> runAdaptation(const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances);

class NoAlignmentError : public std::runtime_error {
 public:
  NoAlignmentError() : std::runtime_error("no utterance could be aligned with its transcript") {}
};

}  // namespace tolva::sphinx
