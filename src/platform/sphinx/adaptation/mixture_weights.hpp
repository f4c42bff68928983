#pragma once
// The mixture weights of a semi-continuous or phone-tied model, which bw needs
// and the model ships only as `sendump`: the decoder's quantised form, one
// byte a weight, -log base 1.0001 shifted right by 10 bits. Converting back
// gives each weight to within the quantisation step; each senone's weights
// are normalised over the codewords again, so that they sum to 1.
//
//   sendump          int32-length-prefixed header strings ending at a length
//                    of 0; then int32 codewords and int32 senones (the older
//                    layout; newer files carry them as header strings); then
//                    bytes [feature][codeword][senone]
//   mixture_weights  sphinx binary parameter file: text header ending in
//                    "endhdr\n", byte-order word 0x11223344, int32 senones,
//                    features, codewords and their product, float32 weights
//                    [senone][feature][codeword], then a checksum

#include <cstdint>
#include <string>
#include <vector>

namespace tolva::sphinx {

struct MixtureWeights {
  std::int32_t senones = 0;
  std::int32_t features = 0;
  std::int32_t codewords = 0;
  std::vector<float> values;  // [senone][feature][codeword]

  float at(std::int32_t senone, std::int32_t feature, std::int32_t codeword) const {
    return values[(static_cast<std::size_t>(senone) * features + feature) * codewords + codeword];
  }
};

// The weights of a sendump file's bytes. Throws PlatformError saying what is
// wrong with them (a truncated file, a layout the model never uses).
MixtureWeights weightsFromSendump(const std::string& bytes);

// The bytes of a mixture_weights file holding `weights`, in this machine's
// byte order (readers swap by the byte-order word).
std::string mixtureWeightsFile(const MixtureWeights& weights);

// The checksum that follows the data of a sphinx binary parameter file, over
// its 32-bit words.
std::uint32_t parameterChecksum(const std::uint32_t* words, std::size_t count, std::uint32_t sum = 0);

}  // namespace tolva::sphinx
