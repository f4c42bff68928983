/*
 * Reads a model's quantised sendump back into float mixture weights and writes them as
 * sphinxtrain's binary mixture_weights file. SendumpReader walks the bytes with a cursor.
 * detectByteOrder must come first, since it sets the swap flag that every later int32 read uses;
 * header strings follow until the empty one, then the weight rows. weightsFromSendump transposes
 * the rows into the [senone][feature][codeword] order and renormalises them. mixtureWeightsFile
 * then serialises that struct, closing it with parameterChecksum over its words.
 */
#include "platform/sphinx/adaptation/mixture_weights.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/platform_error.hpp"

namespace tolva::sphinx {
namespace {

// The decoder's weights are -log base 1.0001, with their low 10 bits dropped.
const double nepersPerStep = 1024 * std::log(1.0001);
// The longest header string taken as plausible; a length read in the wrong byte order lands far
// outside 1..999.
constexpr std::int32_t maxHeaderString = 999;
// 2^28 values, about 1 GiB of floats: the most a header may make this code allocate.
constexpr std::int64_t maxWeights = std::int64_t{1} << 28;

class SendumpReader {
 public:
  explicit SendumpReader(const std::string& bytes) : bytes_(bytes) {}

  std::int32_t int32() {
    // at_ never passes size(), so the subtraction cannot wrap.
    if (bytes_.size() - at_ < 4) throw PlatformError("the model's sendump is truncated");
    std::uint32_t word = 0;
    std::memcpy(&word, bytes_.data() + at_, 4);
    at_ += 4;
    if (swapped_) word = __builtin_bswap32(word);
    return static_cast<std::int32_t>(word);
  }

  // The first length decides the byte order: a header string is short.
  void detectByteOrder() {
    std::int32_t length = int32();
    if (length < 1 || length > maxHeaderString) {
      swapped_ = true;
      length = static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(length)));
      if (length < 1 || length > maxHeaderString) throw PlatformError("the model's sendump has no valid header");
    }
    // Rewinds so that headerString reads this length again as the first string's.
    at_ -= 4;
  }

  // The next header string, or nothing at the header's end.
  std::optional<std::string> headerString() {
    std::int32_t length = int32();
    if (length == 0) return std::nullopt;
    if (length < 0 || length > maxHeaderString || bytes_.size() - at_ < static_cast<std::size_t>(length)) {
      throw PlatformError("the model's sendump has a malformed header");
    }
    std::string text(bytes_.data() + at_, static_cast<std::size_t>(length));
    at_ += static_cast<std::size_t>(length);
    // Strings end in a NUL, except the padding that aligns the weights.
    if (text.back() == '\0') text.pop_back();
    return text;
  }

  const unsigned char* take(std::size_t count) {
    if (bytes_.size() - at_ < count) throw PlatformError("the model's sendump is truncated");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
    at_ += count;
    return data;
  }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool swapped_ = false;
};

std::optional<std::int32_t> countIn(const std::string& line, const std::string& key) {
  if (!line.starts_with(key + " ")) return std::nullopt;
  // The line "mixture_count 256" with the key "mixture_count" gives 256.
  return static_cast<std::int32_t>(std::atol(line.c_str() + key.size() + 1));
}

// Each senone's weights of one feature stream sum to 1.
void normalise(MixtureWeights& weights) {
  for (std::size_t start = 0; start < weights.values.size(); start += weights.codewords) {
    double sum = 0;
    for (std::int32_t k = 0; k < weights.codewords; ++k) sum += weights.values[start + k];
    // A stream whose weights are all zero is left as it is rather than divided by zero.
    if (sum <= 0) continue;
    for (std::int32_t k = 0; k < weights.codewords; ++k) weights.values[start + k] /= static_cast<float>(sum);
  }
}

template <typename T>
void append(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

}  // namespace

std::uint32_t parameterChecksum(const std::uint32_t* words, std::size_t count, std::uint32_t sum) {
  // Rotates the sum left by 20 bits, then adds the word. From 0, the words 5 and 1 give 5, then (5
  // << 20) + 1 = 5242881.
  for (std::size_t i = 0; i < count; ++i) sum = ((sum << 20) | (sum >> 12)) + words[i];
  return sum;
}

MixtureWeights weightsFromSendump(const std::string& bytes) {
  SendumpReader reader(bytes);
  reader.detectByteOrder();
  MixtureWeights weights;
  std::int32_t clusters = 0;
  // Defaults assumed when the header says nothing: unclustered, one byte per weight.
  std::int32_t bits = 8;
  while (auto line = reader.headerString()) {
    if (auto n = countIn(*line, "feature_count")) weights.features = *n;
    if (auto n = countIn(*line, "mixture_count")) weights.codewords = *n;
    if (auto n = countIn(*line, "model_count")) weights.senones = *n;
    if (auto n = countIn(*line, "cluster_count")) clusters = *n;
    if (auto n = countIn(*line, "cluster_bits")) bits = *n;
  }
  // With no model_count string, the counts follow the header as two int32 words.
  if (weights.senones == 0) {
    weights.codewords = reader.int32();
    weights.senones = reader.int32();
  }
  // Only the plain byte-per-weight layout is read; clustered files are refused.
  if (clusters != 0 || bits != 8) throw PlatformError("the model's sendump uses a clustered layout");
  std::int64_t total = std::int64_t{weights.senones} * weights.features * weights.codewords;
  if (weights.senones < 1 || weights.features < 1 || weights.codewords < 1 || total > maxWeights) {
    throw PlatformError("the model's sendump has implausible dimensions");
  }
  weights.values.assign(static_cast<std::size_t>(total), 0.0f);
  for (std::int32_t f = 0; f < weights.features; ++f) {
    for (std::int32_t k = 0; k < weights.codewords; ++k) {
      const unsigned char* row = reader.take(static_cast<std::size_t>(weights.senones));
      for (std::int32_t s = 0; s < weights.senones; ++s) {
        // The byte for feature f, codeword k, senone s lands here. With 1 feature and 256
        // codewords, f 0, k 3 and s 5 give (5*1+0)*256+3 = 1283.
        std::size_t index = (static_cast<std::size_t>(s) * weights.features + f) * weights.codewords + k;
        // A byte of 0 gives 1.0; a byte of 1 gives exp(-1024 ln 1.0001), about 0.903.
        weights.values[index] = static_cast<float>(std::exp(-row[s] * nepersPerStep));
      }
    }
  }
  normalise(weights);
  return weights;
}

std::string mixtureWeightsFile(const MixtureWeights& weights) {
  std::string out = "s3\nversion 1.0\nchksum0 yes\nendhdr\n";
  // The byte-order word, written natively; a reader that sees it reversed swaps every word after
  // it.
  append<std::uint32_t>(out, 0x11223344u);
  // The checksum runs over every word after the byte-order word.
  std::vector<std::uint32_t> words{
      static_cast<std::uint32_t>(weights.senones), static_cast<std::uint32_t>(weights.features),
      static_cast<std::uint32_t>(weights.codewords), static_cast<std::uint32_t>(weights.values.size())};
  // Room for every weight and the checksum, so the vector is not regrown while it is filled.
  words.reserve(words.size() + weights.values.size() + 1);
  for (float value : weights.values) words.push_back(std::bit_cast<std::uint32_t>(value));
  words.push_back(parameterChecksum(words.data(), words.size()));
  out.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(std::uint32_t));
  return out;
}

}  // namespace tolva::sphinx
