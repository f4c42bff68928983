/*
 * Wraps one PocketSphinx decoder: loading it from model files and settings, driving its streams
 * and utterances, and reading its words with frames, posteriors and sentence-end odds. Native owns
 * the decoder and its parsed configuration and frees both under the library guard; the cepstral
 * mean and the language model are handles into the decoder, found once at load. A caller begins an
 * analysis, then starts an utterance, processes its samples and ends it, reading words() and
 * alternativesCount() from the decoder's hypothesis. inUtterance_ records an utterance started but
 * not yet ended, so that beginAnalysis and endUtterance close it exactly once.
 */
#include "platform/sphinx/decoder/decoder.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/platform_error.hpp"
#include "platform/sphinx/decoder/cepstral_mean.hpp"
#include "platform/sphinx/decoder/sentence_end_odds.hpp"
#include "platform/sphinx/decoder/sphinx_library.hpp"
#include "platform/sphinx/decoder/sphinx_options.hpp"

namespace tolva::sphinx {

// Holds the library handles; if load throws partway, destroying the half-filled Native frees
// whatever was made.
struct Decoder::Native {
  ps_decoder_t* decoder = nullptr;
  cmd_ln_t* config = nullptr;
  CepstralMean cepstralMean{nullptr};  // owned by the decoder
  ngram_model_t* languageModel = nullptr;  // owned by the decoder
  // The mean read right after loading, before any audio; resetCepstralMean goes back to it at each
  // analysis.
  std::vector<float> initialMean;
  CepstralMeanSettings meanSettings;

  // The decoder is freed before the configuration it was built from, and each only when load got
  // that far.
  ~Native() {
    auto library = enterLibrary();
    if (decoder) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }
};

namespace {

// The language model of the decoder's n-gram search. Looked up once: this
// library's ps_get_search() leaks an iterator on every call.
ngram_model_t* languageModelOf(ps_decoder_t* decoder) {
  // The first search with a language model wins; with none, the result is null.
  for (ps_search_iter_t* search = ps_search_iter(decoder); search; search = ps_search_iter_next(search)) {
    if (ngram_model_t* model = ps_get_lm(decoder, ps_search_iter_val(search))) {
      ps_search_iter_free(search);  // left before its end, which would have freed it
      return model;
    }
  }
  return nullptr;
}

// Beyond this many n-best hypotheses the search costs more than the count is worth.
constexpr int maxHypothesesExamined = 20;

// The non-throwing exists() overload is used, so a path whose existence cannot be checked counts
// as missing instead of raising a filesystem error.
void requireFile(const std::string& path, const char* what) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) {
    throw PlatformError(std::string("the speech model is incomplete: its ") + what + " is missing (" + path + ")");
  }
}

// Streaming decoders get -remove_silence yes and whole-utterance decoders no, matching
// DecoderKind; the library's log goes to /dev/null.
cmd_ln_t* makeConfig(const store::ModelFiles& files, DecoderKind kind, const DecoderSettings& settings) {
  auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
  SphinxOptions options{{"-hmm", files.acousticModel},
                        {"-lm", files.languageModel},
                        {"-dict", files.dictionary},
                        {"-remove_silence", yesNo(kind == DecoderKind::streaming)},
                        {"-fwdflat", yesNo(settings.fwdflat)},
                        {"-bestpath", yesNo(settings.bestpath)},
                        {"-beam", optionNumber(settings.beam)},
                        {"-wbeam", optionNumber(settings.wbeam)},
                        {"-pbeam", optionNumber(settings.pbeam)},
                        {"-lw", optionNumber(settings.lw)},
                        {"-wip", optionNumber(settings.wip)},
                        {"-maxhmmpf", std::to_string(settings.maxhmmpf)},
                        {"-logfn", "/dev/null"}};
  for (auto& option : voiceOptions(settings.voice)) options.push_back(std::move(option));
  // A speaker profile's parameters; without one the options are as before.
  if (!files.means.empty()) options.emplace_back("-mean", files.means);
  if (!files.variances.empty()) options.emplace_back("-var", files.variances);
  if (!files.mllrTransform.empty()) options.emplace_back("-mllr", files.mllrTransform);
  // parseOptions may give null, which load turns into its load error.
  return parseOptions(options);
}

// Any negative status from a library call becomes a PlatformError naming the step; zero and
// positive statuses pass.
void check(int status, const char* what) {
  if (status < 0) throw PlatformError(std::string("the speech decoder failed to ") + what);
}

}  // namespace

std::unique_ptr<Decoder> Decoder::load(const store::ModelFiles& files, DecoderKind kind,
                                       const DecoderSettings& settings) {
  // The three required files are checked before the library is touched, so a missing part is
  // reported by name rather than as a general load failure.
  requireFile(files.acousticModel, "acoustic model");
  requireFile(files.languageModel, "language model");
  requireFile(files.dictionary, "dictionary");
  auto native = std::make_unique<Native>();
  {
    auto library = enterLibrary();
    native->config = makeConfig(files, kind, settings);
    // ps_init is called only when the options parsed; otherwise the decoder stays null and the
    // check below throws.
    if (native->config) native->decoder = ps_init(native->config);
  }
  if (!native->decoder) {
    throw PlatformError("PocketSphinx could not load the speech model in " + files.acousticModel + " (language model " +
                        files.languageModel + ", dictionary " + files.dictionary + ")");
  }
  // These are read once after init; initialMean is the model's own mean, before any audio.
  native->cepstralMean = CepstralMean::of(ps_get_feat(native->decoder));
  native->languageModel = languageModelOf(native->decoder);
  native->meanSettings = settings.mean;
  native->initialMean = native->cepstralMean.current();
  return std::unique_ptr<Decoder>(new Decoder(std::move(native), kind));
}

Decoder::Decoder(std::unique_ptr<Native> native, DecoderKind kind) : native_(std::move(native)), kind_(kind) {}

Decoder::~Decoder() = default;

// An utterance left open is ended first, with its status ignored, so that the new stream can
// start; the mean then goes back to the model's, weighted by priorFrames.
void Decoder::beginAnalysis() {
  if (inUtterance_) {
    inUtterance_ = false;
    ps_end_utt(native_->decoder);
  }
  check(ps_start_stream(native_->decoder), "start a stream");
  resetCepstralMean();
}

void Decoder::resetCepstralMean() {
  native_->cepstralMean.reset(native_->initialMean, native_->meanSettings.priorFrames);
}

void Decoder::refreshCepstralMean() {
  // Streaming settings turn this on; with it off the library keeps its own schedule.
  if (native_->meanSettings.refreshEachPiece) native_->cepstralMean.refresh();
}

void Decoder::startUtterance() {
  check(ps_start_utt(native_->decoder), "start an utterance");
  // The flag is set only after a successful start, so a failed start never leads to a later
  // ps_end_utt.
  inUtterance_ = true;
}

void Decoder::process(std::span<const std::int16_t> samples, bool wholeUtterance) {
  // An empty span returns without calling the library.
  if (samples.empty()) return;
  // Search runs on every call (no_search FALSE); the full-utterance flag lets a whole-utterance
  // decoder normalise over all the samples given at once.
  int status = ps_process_raw(native_->decoder, samples.data(), samples.size(), FALSE, wholeUtterance ? TRUE : FALSE);
  check(status, "decode its audio");
}

void Decoder::endUtterance() {
  if (!inUtterance_) return;
  // The flag is cleared before the call, so a failing end is not tried again by beginAnalysis.
  inUtterance_ = false;
  check(ps_end_utt(native_->decoder), "end an utterance");
}

bool Decoder::inSpeech() { return ps_get_in_speech(native_->decoder) != 0; }

std::vector<TimedWord> Decoder::words() {
  std::vector<TimedWord> words;
  // The best-path pass that picks the words also computes the lattice's
  // posteriors, so reading them costs one lookup a word.
  logmath_t* logMath = ps_get_logmath(native_->decoder);
  // Null and filler words are skipped. ps_seg_frames gives an inclusive end, hence end + 1 for
  // TimedWord's exclusive end: frames 10 to 24 give startFrame 10 and endFrame 25.
  for (ps_seg_t* segment = ps_seg_iter(native_->decoder); segment; segment = ps_seg_next(segment)) {
    const char* word = ps_seg_word(segment);
    if (!word || isFillerWord(word)) continue;
    int start = 0;
    int end = 0;
    ps_seg_frames(segment, &start, &end);
    std::int32_t acoustic = 0;
    std::int32_t language = 0;
    std::int32_t backoff = 0;
    double posterior = logmath_exp(logMath, ps_seg_prob(segment, &acoustic, &language, &backoff));
    // Alternate pronunciations are summed in, which can overshoot a little.
    words.push_back({std::string(baseWord(word)), start, end + 1, std::clamp(posterior, 0.0, 1.0)});
  }
  // Uses the language model found at load.
  addSentenceEndOdds(native_->languageModel, logMath, words);
  return words;
}

// Counts distinct readable texts among the best words and up to 20 n-best hypotheses, stopping
// once cap texts are found. The best text drops resultText's leading space so that it matches
// readableText's form; with cap 3, hypotheses "a b", "a c" and "d b" after best "a b" stop at 3
// before the loop takes a fourth.
std::int64_t Decoder::alternativesCount(const std::vector<TimedWord>& bestWords, std::int64_t cap) {
  std::set<std::string> texts;
  std::string best = resultText(bestWords);
  if (!best.empty()) texts.insert(best.substr(1));
  ps_nbest_t* nbest = ps_nbest(native_->decoder);
  for (int examined = 0; nbest && examined < maxHypothesesExamined; ++examined) {
    if (static_cast<std::int64_t>(texts.size()) >= cap) break;
    std::int32_t score = 0;
    const char* hypothesis = ps_nbest_hyp(nbest, &score);
    if (hypothesis) {
      std::string text = readableText(hypothesis);
      if (!text.empty()) texts.insert(text);
    }
    nbest = ps_nbest_next(nbest);
  }
  // The n-best iterator frees itself when ps_nbest_next runs out and returns null; it is freed
  // here only when left early.
  if (nbest) ps_nbest_free(nbest);
  return std::min<std::int64_t>(static_cast<std::int64_t>(texts.size()), cap);
}

}  // namespace tolva::sphinx
