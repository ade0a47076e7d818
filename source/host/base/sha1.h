// SHA-1 digests (see digest.h), for the first package format's signatures.
#ifndef TOLVANE_HOST_BASE_SHA1_H_
#define TOLVANE_HOST_BASE_SHA1_H_

#include <string>

#include "base/base_export.h"
#include "base/digest.h"
#include "base/string_types.h"

namespace base {

// The raw 20-byte digest of `input`.
BASE_EXPORT std::string SHA1HashString(StringPiece input);

// A SHA-1 computed over data fed in pieces, for content too large to hold
// in memory at once. Finish gives the raw digest (empty if the platform's
// hash failed) and starts over.
class SHA1Hasher : public Digester {
 public:
  SHA1Hasher() : Digester(DigestAlgorithm::kSHA1) {}
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SHA1_H_
