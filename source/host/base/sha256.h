// SHA-256 digests (see digest.h), for catalogs and their hash trees.
#ifndef TOLVANE_HOST_BASE_SHA256_H_
#define TOLVANE_HOST_BASE_SHA256_H_

#include <string>

#include "base/base_export.h"
#include "base/digest.h"
#include "base/string_types.h"

namespace base {

// The raw 32-byte digest of `input`.
BASE_EXPORT std::string SHA256HashString(StringPiece input);

// A SHA-256 computed over data fed in pieces. Finish gives the raw digest
// (empty if the platform's hash failed) and starts over.
class SHA256Hasher : public Digester {
 public:
  SHA256Hasher() : Digester(DigestAlgorithm::kSHA256) {}
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SHA256_H_
