#pragma once
// Titles and the names after them:
//   - "mr", "mrs", "ms", "dr" and "prof" (with or without the recognizer's
//     period) are always written "Mr.", "Mrs.", "Ms.", "Dr." and "Prof.";
//   - "mister", "missus", "doctor" and "professor" become those titles before
//     a word the word list writes as a name ("doctor smith" gives
//     "Dr. Smith"), but not after an article or a determiner ("the doctor");
//   - the word after a title is a name and takes a capital, unless it is a
//     function word ("Mr. and Mrs. Smith"); a further word that the word list
//     writes as a name takes one too: "Mr. John Smith said", "Dr. Smith will".
// A title's period ends no sentence: nothing is cut between a title and the
// word after it.

#include <string>
#include <string_view>
#include <vector>

#include "text/written_text.hpp"

namespace tolva::text {

// Whether a written word is a title ("Mr.", "Dr."), which belongs with the
// word after it.
bool isTitle(std::string_view written);

// Writes the titles among the tokens and the names after them. `words` are
// the spoken words the tokens name.
void writeTitles(std::vector<WrittenToken>& tokens, const std::vector<std::string>& words);

}  // namespace tolva::text
