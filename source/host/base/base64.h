// Standard Base64 (RFC 4648 alphabet with '+' and '/').
#ifndef TOLVANE_HOST_BASE_BASE64_H_
#define TOLVANE_HOST_BASE_BASE64_H_

#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

// Decodes `input` into `*output`, replacing its content. The input must be
// whole groups of four characters, with '=' padding only at its end, as a
// strict encoder writes it; no white space. On failure returns false and
// leaves `*output` empty.
BASE_EXPORT bool Base64Decode(StringPiece input, std::string* output);

// Encodes `input` with padding; used by tools and tests that write signatures.
BASE_EXPORT std::string Base64Encode(StringPiece input);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_BASE64_H_
