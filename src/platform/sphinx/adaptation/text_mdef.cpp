/*
 * Converts a binary model definition to its text form by reading it and rewriting it with the
 * decoder library, inside an enterLibrary scope.
 */
#include "platform/sphinx/adaptation/text_mdef.hpp"

#include <pocketsphinx.h>

#include "platform/platform_error.hpp"
#include "platform/sphinx/decoder/sphinx_library.hpp"

// Exported by the decoder library, though its installed headers do not
// declare them.
extern "C" {
typedef struct bin_mdef_s bin_mdef_t;
bin_mdef_t* bin_mdef_read(cmd_ln_t* config, const char* path);
int bin_mdef_write_text(bin_mdef_t* mdef, const char* path);
int bin_mdef_free(bin_mdef_t* mdef);
}

namespace tolva::sphinx {

void writeTextMdef(const std::string& binaryMdef, const std::string& textMdef) {
  auto library = enterLibrary();
  bin_mdef_t* mdef = bin_mdef_read(nullptr, binaryMdef.c_str());
  if (!mdef) throw PlatformError("cannot read the model definition " + binaryMdef);
  int status = bin_mdef_write_text(mdef, textMdef.c_str());
  // Freed before the status is checked, so a failed write still releases the definition.
  bin_mdef_free(mdef);
  if (status != 0) throw PlatformError("cannot write the model definition as text to " + textMdef);
}

}  // namespace tolva::sphinx
