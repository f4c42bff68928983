#pragma once
// The identity of an acoustic model, which a profile is bound to: a 64-bit
// hash over the names and contents of the model directory's regular files, in
// name order. A model changed in any file, or replaced, has another identity.

#include <string>

namespace tolva::store {

// Lowercase hex. Throws PlatformError when the directory or a file cannot be
// read.
std::string modelIdentity(const std::string& acousticModelDir);

}  // namespace tolva::store
