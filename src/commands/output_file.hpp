#pragma once
// A result written to a file the user names (transcribe --output): written
// aside in the same directory, flushed, then renamed over the target, so that
// the file holds either what it held before or the whole new result.

#include <string>
#include <string_view>

namespace tolva {

// Throws std::system_error naming what failed; the target is then untouched
// and nothing is left beside it.
void replaceFileContents(const std::string& path, std::string_view bytes);

// Whether `a` and `b` name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tolva
