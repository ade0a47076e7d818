// The signature of a catalog: RSASSA-PKCS1-v1_5 with SHA-256 over the
// catalog's prologue and body, with the package-signing key that checks
// every first-format file too.
#ifndef TOLVANE_SOURCE_SIGN_CATALOG_SIGNATURE_H_
#define TOLVANE_SOURCE_SIGN_CATALOG_SIGNATURE_H_

#include <string>
#include <string_view>

#include "sign/sign_verify_internal.h"

namespace tolvane {

// True when `signature` (raw bytes) is the package-signing key's signature
// of `signed_bytes`.
bool VerifyCatalogSignature(std::string_view signed_bytes, std::string_view signature);

namespace internal {

// The same check with any verifier and key, for tests: true only when
// `verify` answers exactly 1.
bool VerifyCatalogSignatureWith(RSAVerifyFunction verify,
                                const std::string& public_key_pem,
                                std::string_view signed_bytes,
                                std::string_view signature);

}  // namespace internal
}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_CATALOG_SIGNATURE_H_
