#include "base/rsa_sign_verify.h"

#include "base/digest.h"
#include "base/rsa_sign_verify_platform.h"

// Emitted, and so exported, here: a program that binds a constant to a
// reference imports it from the base library.
constexpr int CRSASignVerfy::kDigestSHA1;
constexpr int CRSASignVerfy::kDigestSHA256;

int CRSASignVerfy::RSAVerify(int digest_type, const std::string& public_key_pem,
                             const std::string& digest,
                             const std::string& signature) {
  base::DigestAlgorithm algorithm;
  if (digest_type == kDigestSHA1)
    algorithm = base::DigestAlgorithm::kSHA1;
  else if (digest_type == kDigestSHA256)
    algorithm = base::DigestAlgorithm::kSHA256;
  else
    return -1;
  if (digest.size() != base::DigestLength(algorithm)) return -1;
  return base::internal::VerifyRsaPkcs1(algorithm, public_key_pem, digest,
                                        signature);
}
