// Reads a package's catalog from its open file: the prologue first, then
// (within the caps it sets) the body and the signature, the signature's
// check, the parse, and the file's length against what the body calls for.
// The group and leaf hashes behind the signature are left to
// ArchiveHashTree, which reads them through the same open file.
#ifndef TOLVANE_SOURCE_SIGN_CATALOG_FILE_H_
#define TOLVANE_SOURCE_SIGN_CATALOG_FILE_H_

#include "base/file.h"
#include "base/status.h"
#include "sign/catalog.h"
#include "sign/sign_verify_internal.h"

namespace tolvane {

// What a read refused, for the message of the load that asked.
enum class CatalogRefusal {
  kNone,          // Read.
  kUnreadable,    // The system failed a read.
  kMalformed,     // Cut short, over a cap, or a body that does not parse.
  kBadSignature,  // The signature is not the package-signing key's.
};

enum class CatalogCheck {
  kSignature,  // Check the signature before the body is parsed.
  kNone,       // The package's checks are off: parse only.
};

// Reads the catalog in `file` into `*catalog` (left empty on a refusal,
// with `*why` saying what is wrong and where).
CatalogRefusal ReadCatalog(const base::File& file, CatalogCheck check,
                           Catalog* catalog, base::Status* why);

namespace internal {

// ReadCatalog with the signature checked by `verify` against `public_key_pem`.
CatalogRefusal ReadCatalogWith(RSAVerifyFunction verify,
                               const std::string& public_key_pem,
                               const base::File& file, CatalogCheck check,
                               Catalog* catalog, base::Status* why);

}  // namespace internal
}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_CATALOG_FILE_H_
