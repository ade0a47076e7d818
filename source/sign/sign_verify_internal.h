// The signature check with its verifier and key given, so that tests can put
// any answer of the platform's RSA check, and any key or digest, through the
// same decision that RSASignVerifyDigest makes with the built-in key.
#ifndef TOLVANE_SOURCE_SIGN_SIGN_VERIFY_INTERNAL_H_
#define TOLVANE_SOURCE_SIGN_SIGN_VERIFY_INTERNAL_H_

#include <string>

namespace tolvane {
namespace internal {

// The shape of CRSASignVerfy::RSAVerify: 1 for a valid signature, anything
// else a failure.
using RSAVerifyFunction = int (*)(int digest_type,
                                  const std::string& public_key_pem,
                                  const std::string& digest,
                                  const std::string& signature);

// True only when `verify` answers exactly 1 for `sha1Digest` and the
// signature bytes of `signatureText` under `publicKeyPem`; false for an
// empty text, without asking `verify`.
bool RSASignVerifyDigestWith(RSAVerifyFunction verify,
                             const std::string& publicKeyPem,
                             const std::string& sha1Digest,
                             const std::string& signatureText);

}  // namespace internal
}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGN_VERIFY_INTERNAL_H_
