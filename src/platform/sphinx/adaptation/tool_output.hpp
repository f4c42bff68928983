#pragma once
// What the sphinxtrain programs write, read back: their lines for our log,
// their last error, and which utterances bw could not align.

#include <set>
#include <string>

namespace tolva::sphinx {

// Logs each non-empty line as an adapt.output line (bytes outside printable
// ASCII shown as '?'); past maxLoggedLines, one adapt.outputCut line counts
// the rest.
inline constexpr std::size_t maxLoggedLines = 400;
void logToolOutput(const std::string& tool, const std::string& output);

// The last line that reports an error ("ERROR: ...", "FATAL...", an
// assertion), made printable; empty when there is none.
std::string lastErrorLine(const std::string& output);

// The utterance ids (as in bw's control file) whose alignment bw gave up on.
// bw announces each utterance with a line "utt> <index> <id> ..." and reports
// a failed alignment in the lines that follow, before the next one.
std::set<std::string> unalignedUtterances(const std::string& bwOutput);

}  // namespace tolva::sphinx
