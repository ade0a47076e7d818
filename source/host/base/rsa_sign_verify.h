// RSA signature verification against a PEM public key, from the platform's
// crypto.
#ifndef TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_H_
#define TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_H_

#include <string>

#include "base/base_export.h"

class BASE_EXPORT CRSASignVerfy {
 public:
  // The digest types, by their numbers in the OpenSSL object numbering.
  static constexpr int kDigestSHA1 = 64;
  static constexpr int kDigestSHA256 = 672;

  // Checks an RSASSA-PKCS1-v1_5 `signature` over a precomputed `digest` of
  // `digest_type` with the RSA public key `public_key_pem` (a PEM
  // SubjectPublicKeyInfo). Returns 1 for a valid signature. Anything else is
  // a failure: 0 for a signature that does not match, -1 for a key that does
  // not load, a digest of the wrong length for its type, or a digest type
  // other than kDigestSHA1 and kDigestSHA256.
  static int RSAVerify(int digest_type, const std::string& public_key_pem,
                       const std::string& digest, const std::string& signature);
};

#endif  // TOLVANE_HOST_BASE_RSA_SIGN_VERIFY_H_
