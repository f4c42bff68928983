#pragma once
// The language model's view of where a sentence ends. Between two words it
// compares the words that follow read as a new sentence (an end "</s>", then
// "<s>" before the next two words) against the same words going on in the
// current sentence; the log of that ratio is the word's sentenceEndOdds. The
// written text weighs it with the pause there (text/sentence_marks.hpp).
//
// Thread contract: the thread that owns the language model's decoder.

#include <vector>

#include "platform/sphinx/decoder/hypothesis_text.hpp"

typedef struct ngram_model_s ngram_model_t;
typedef struct logmath_s logmath_t;

namespace tolva::sphinx {

// Sets the sentenceEndOdds of each word but the last from `model`, whose
// scores are in the units of `logMath`; around a word that the model does
// not know they stay unknown.
void addSentenceEndOdds(ngram_model_t* model, logmath_t* logMath, std::vector<TimedWord>& words);

}  // namespace tolva::sphinx
