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

// The utterance ids (as in bw's control file) whose alignment bw gave up on:
// it reports each as an error line ending in "<id> ignored". Its "utt>"
// lines go to standard output, which it buffers, so their order against the
// error lines tells nothing.
std::set<std::string> unalignedUtterances(const std::string& bwOutput);

}  // namespace tolva::sphinx
