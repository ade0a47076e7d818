#include "sign/sign_verify.h"

#include <vector>

#include "base/base64.h"
#include "base/rsa_sign_verify.h"
#include "base/sha1.h"
#include "base/string_split.h"
#include "sign/sign_verify_internal.h"
#include "sign/signing_key.h"

namespace tolvane {
namespace {

constexpr char kLineBreaks[] = "\r\n";

// The Base64 text with its line breaks, and the white space beside them or
// at either end, removed; white space inside a line stays and fails decoding.
std::string JoinSignatureLines(const std::string& signatureText) {
  const std::vector<std::string> lines =
      base::SplitString(signatureText, kLineBreaks, base::TRIM_WHITESPACE,
                        base::SPLIT_WANT_ALL);
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

}  // namespace

bool RSASignVerify(const std::string& content,
                   const std::string& signatureText) {
  if (content.empty() || signatureText.empty()) return false;
  return RSASignVerifyDigest(base::SHA1HashString(content), signatureText);
}

std::string DecodeSignatureText(const std::string& signatureText) {
  std::string signature;
  // A text that does not decode leaves `signature` empty, which the check
  // rejects; the decoder's own result adds nothing.
  base::Base64Decode(JoinSignatureLines(signatureText), &signature);
  return signature;
}

bool RSASignVerifyDigest(const std::string& sha1Digest,
                         const std::string& signatureText) {
  return internal::RSASignVerifyDigestWith(&CRSASignVerfy::RSAVerify,
                                           PackageSigningKey(), sha1Digest,
                                           signatureText);
}

namespace internal {

bool RSASignVerifyDigestWith(RSAVerifyFunction verify,
                             const std::string& publicKeyPem,
                             const std::string& sha1Digest,
                             const std::string& signatureText) {
  if (signatureText.empty()) return false;
  // Fail closed: -1 (a key that does not load, a digest of the wrong size)
  // and any answer the platform layer might add are failures, never passes.
  return verify(CRSASignVerfy::kDigestSHA1, publicKeyPem, sha1Digest,
                DecodeSignatureText(signatureText)) == 1;
}

}  // namespace internal

}  // namespace tolvane
