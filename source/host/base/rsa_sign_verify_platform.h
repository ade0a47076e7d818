// What each platform half of CRSASignVerfy provides
// (rsa_sign_verify_openssl.cc, rsa_sign_verify_win.cc). Private to the base
// layer.
#ifndef TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_PLATFORM_H_
#define TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_PLATFORM_H_

#include <string>

#include "base/digest.h"

namespace base {
namespace internal {

// RSASSA-PKCS1-v1_5 over `digest`, which has the length of `algorithm`'s
// digests: 1 valid, 0 a signature that does not match, -1 a key that is not
// an RSA public key in PEM form.
int VerifyRsaPkcs1(DigestAlgorithm algorithm, const std::string& public_key_pem,
                   const std::string& digest, const std::string& signature);

}  // namespace internal
}  // namespace base

#endif  // TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_PLATFORM_H_
