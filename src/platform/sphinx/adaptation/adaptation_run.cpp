/*
 * Adapts an acoustic model to one speaker with sphinxtrain tools started through runTrainingTool.
 * runAdaptation creates the work directory with feat and accum subdirectories. It writes a text
 * mdef, the mixture weights, one feature file per utterance, and the control and transcript lists.
 * It then runs bw to accumulate statistics, followed by mllr_solve or map_adapt to write the
 * result into the output directory. The order is required: bw reads everything written before it,
 * and the estimating tool reads bw's accum directory. The ids bw could not align are returned, and
 * NoAlignmentError is thrown when none aligned.
 */
#include "platform/sphinx/adaptation/adaptation_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "output/log.hpp"
#include "platform/platform_error.hpp"
#include "platform/sphinx/adaptation/feature_files.hpp"
#include "platform/sphinx/adaptation/mixture_weights.hpp"
#include "platform/sphinx/adaptation/text_mdef.hpp"
#include "platform/sphinx/adaptation/tool_output.hpp"
#include "platform/store/state/store_files.hpp"

namespace tolva::sphinx {
namespace {

namespace fs = std::filesystem;

// bw's beams: at its defaults, voices unlike the model's speakers align only
// a third of their utterances; at 1e-200 it fails an assertion.
constexpr const char* alignmentBeam = "1e-150";

// Files are created with mode 0600 and truncated; the result of close is checked as well as the
// writes, and either failure throws.
void writeFile(const fs::path& path, const std::string& content) {
  int fd = store::openStoreFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw PlatformError("cannot write " + path.string());
  bool written = store::writeFully(fd, content.data(), content.size());
  if (::close(fd) != 0 || !written) throw PlatformError("cannot write " + path.string());
}

std::string readWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw PlatformError("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The model's front-end and feature settings ("-feat" -> "1s_c_d_dd").
std::map<std::string, std::string> featureParameters(const std::string& acousticModel) {
  // These defaults stand when feat.params cannot be opened or lacks a name. Each line's first two
  // words set a value and later lines win, so "-feat 1s_c_d_dd" replaces the default.
  std::map<std::string, std::string> values{
      {"-feat", "1s_c_d_dd"}, {"-svspec", "0-12/13-25/26-38"}, {"-agc", "none"}, {"-model", "ptm"}};
  std::ifstream file(acousticModel + "/feat.params");
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    std::string name, value;
    if (words >> name >> value) values[name] = value;
  }
  return values;
}

// bw's control file (one id a line) and transcripts ("<s> words </s> (id)").
void writeUtteranceLists(const fs::path& work, const std::vector<AdaptationUtterance>& utterances,
                         FeatureWriter& features) {
  // bw finds each feature file through -cepdir and -cepext by its id; an id "u3" with words hello
  // and world gives the line "<s> hello world </s> (u3)".
  std::string control;
  std::string transcripts;
  for (const AdaptationUtterance& utterance : utterances) {
    writeFile(work / "feat" / (utterance.id + ".mfc"), features.featureFile(utterance.samples));
    control += utterance.id + "\n";
    transcripts += "<s>";
    for (const std::string& word : utterance.words) transcripts += " " + word;
    transcripts += " </s> (" + utterance.id + ")\n";
  }
  writeFile(work / "control", control);
  writeFile(work / "transcripts", transcripts);
}

// The mixture weights bw reads: the model's own, or converted from sendump.
std::string mixtureWeightsPath(const std::string& acousticModel, const fs::path& work) {
  std::error_code error;
  // The error_code overload turns a failed check into "not a file" rather than an exception; the
  // sendump fallback throws if sendump cannot be read.
  if (fs::is_regular_file(acousticModel + "/mixture_weights", error)) return acousticModel + "/mixture_weights";
  MixtureWeights weights = weightsFromSendump(readWhole(acousticModel + "/sendump"));
  writeFile(work / "mixture_weights", mixtureWeightsFile(weights));
  return (work / "mixture_weights").string();
}

struct ModelForTraining {
  std::string mdef;
  std::string mixtureWeights;
  std::string tiedStates;  // -ts2cbfn: ".ptm.", ".semi." or ".cont."
  std::map<std::string, std::string> parameters;
};

ModelForTraining prepareModel(const std::string& acousticModel, const fs::path& work) {
  ModelForTraining model;
  model.mdef = (work / "mdef.txt").string();
  writeTextMdef(acousticModel + "/mdef", model.mdef);
  model.mixtureWeights = mixtureWeightsPath(acousticModel, work);
  model.parameters = featureParameters(acousticModel);
  // A model of "ptm" gives ".ptm.", the value passed as -ts2cbfn.
  model.tiedStates = "." + model.parameters["-model"] + ".";
  return model;
}

std::vector<std::string> bwArguments(const AdaptationJob& job, const ModelForTraining& model) {
  const std::string& hmm = job.model.acousticModel;
  const fs::path& work = job.workDir;
  // The map is copied because operator[] cannot be used on the const one; a missing name would
  // yield an empty value.
  auto parameters = model.parameters;
  return {"-moddeffn", model.mdef,
          "-ts2cbfn",  model.tiedStates,
          "-meanfn",   hmm + "/means",
          "-varfn",    hmm + "/variances",
          "-mixwfn",   model.mixtureWeights,
          "-tmatfn",   hmm + "/transition_matrices",
          "-feat",     parameters["-feat"],
          "-svspec",   parameters["-svspec"],
          "-cmn",      "current",
          "-agc",      parameters["-agc"],
          "-dictfn",   job.model.dictionary,
          "-fdictfn",  hmm + "/noisedict",
          "-ctlfn",    (work / "control").string(),
          "-lsnfn",    (work / "transcripts").string(),
          "-cepdir",   (work / "feat").string(),
          "-cepext",   "mfc",
          "-accumdir", (work / "accum").string(),
          "-abeam",    alignmentBeam,
          "-bbeam",    alignmentBeam};
}

void estimate(const AdaptationJob& job, const ModelForTraining& model) {
  const std::string& hmm = job.model.acousticModel;
  std::string accum = (job.workDir / "accum").string();
  // MLLR writes a single transform file into the output directory, leaving the model's own means
  // and variances as they are.
  if (job.method == AdaptationMethod::mllr) {
    runTrainingTool(job.run, "mllr_solve",
                    {"-meanfn", hmm + "/means", "-varfn", hmm + "/variances", "-outmllrfn",
                     (job.outputDir / mllrTransformFile).string(), "-accumdir", accum});
    return;
  }
  // map_adapt writes every output it is given a name for; only the means and
  // variances are kept.
  runTrainingTool(job.run, "map_adapt", {"-moddeffn",  model.mdef,
                                         "-ts2cbfn",   model.tiedStates,
                                         "-meanfn",    hmm + "/means",
                                         "-varfn",     hmm + "/variances",
                                         "-mixwfn",    model.mixtureWeights,
                                         "-tmatfn",    hmm + "/transition_matrices",
                                         "-accumdir",  accum,
                                         "-mapmeanfn", (job.outputDir / adaptedMeansFile).string(),
                                         "-mapvarfn",  (job.outputDir / adaptedVariancesFile).string(),
                                         "-mapmixwfn", (job.workDir / "map_mixture_weights").string(),
                                         "-maptmatfn", (job.workDir / "map_transition_matrices").string()});
}

}  // namespace

std::string methodName(AdaptationMethod method) { return method == AdaptationMethod::mllr ? "mllr" : "map"; }

std::set<std::string> runAdaptation(const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances) {
  store::makeStoreDirectory(job.workDir);
  for (const char* dir : {"feat", "accum"}) store::makeStoreDirectory(job.workDir / dir);
  ModelForTraining model = prepareModel(job.model.acousticModel, job.workDir);
  FeatureWriter features(job.model.acousticModel);
  writeUtteranceLists(job.workDir, utterances, features);
  log("adapt.features", {{"utterances", static_cast<std::int64_t>(utterances.size())}});

  std::string output = runTrainingTool(job.run, "bw", bwArguments(job, model));
  std::set<std::string> unaligned = unalignedUtterances(output);
  // With five utterances, five unaligned ones throw here before any estimate is made, while four
  // unaligned go on with the one that aligned.
  if (unaligned.size() >= utterances.size()) throw NoAlignmentError();
  estimate(job, model);
  return unaligned;
}

}  // namespace tolva::sphinx
