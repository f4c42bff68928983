#pragma once
// sphinxtrain reads the model definition only as text; the model ships it in
// the decoder's binary form. The decoder library reads either and writes the
// text form, so it converts.

#include <string>

namespace tolva::sphinx {

// Writes the text form of the model definition `binaryMdef` to `textMdef`.
// Throws PlatformError when the library cannot read or write it.
void writeTextMdef(const std::string& binaryMdef, const std::string& textMdef);

}  // namespace tolva::sphinx
