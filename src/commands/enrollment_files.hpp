#pragma once
// The recordings of an enrollment directory: every audio file with its
// transcript in a same-named .txt file (a.ogg with a.txt), decoded. A file
// that cannot be used is rejected with its reason and the rest go on.

#include <string>
#include <vector>

#include "platform/audio.hpp"
#include "platform/speaker_profiles.hpp"

namespace tolva {

// Longer recordings are refused: enrollment sentences last seconds.
inline constexpr double maxEnrollmentSeconds = 60;

struct EnrollmentFiles {
  std::vector<EnrollmentUtterance> utterances;
  std::vector<RejectedFile> rejected;
};

// The file names of `dir` that are audio candidates: regular files (links to
// them too) whose name does not end in .txt nor starts with '.', sorted.
std::vector<std::string> enrollmentCandidates(const std::string& dir);

// Reads the candidates of `dir`. Files are named as in `dir`, without it.
EnrollmentFiles readEnrollmentFiles(AudioSystem& audio, const std::string& dir);

}  // namespace tolva
