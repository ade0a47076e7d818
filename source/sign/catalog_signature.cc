/*
 * Hashes a catalog's signed bytes with SHA-256 and hands digest, key and signature to an RSA
 * verifier. The public entry supplies the real verifier and PackageSigningKey() to the internal
 * one, so both share one decision path.
 */
#include "sign/catalog_signature.h"

#include "base/rsa_sign_verify.h"
#include "base/sha256.h"
#include "sign/signing_key.h"

namespace tolvane {

bool VerifyCatalogSignature(std::string_view signed_bytes, std::string_view signature) {
  return internal::VerifyCatalogSignatureWith(&CRSASignVerfy::RSAVerify,
                                              PackageSigningKey(), signed_bytes,
                                              signature);
}

namespace internal {

bool VerifyCatalogSignatureWith(RSAVerifyFunction verify,
                                const std::string& public_key_pem,
                                std::string_view signed_bytes,
                                std::string_view signature) {
  const std::string digest = base::SHA256HashString(signed_bytes);
  // Fail closed: an empty digest (no SHA-256), -1 and any other answer but
  // 1 are failures.
  if (digest.empty() || signature.empty()) return false;
  // Takes the digest, not the signed bytes. Without the == 1, a result of -1 would convert to
  // true.
  return verify(CRSASignVerfy::kDigestSHA256, public_key_pem, digest,
                std::string(signature)) == 1;
}

}  // namespace internal
}  // namespace tolvane
