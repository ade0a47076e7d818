// The file signature check: RSASSA-PKCS1-v1_5 with SHA-1 over a file's bytes,
// against the built-in package-signing key.
#ifndef TOLVANE_SOURCE_SIGN_SIGN_VERIFY_H_
#define TOLVANE_SOURCE_SIGN_SIGN_VERIFY_H_

#include <string>

namespace tolvane {

// True when `signatureText` (Base64, possibly broken into lines) is a valid
// signature of `content`. False for empty content or an empty text.
bool RSASignVerify(const std::string& content, const std::string& signatureText);

// The same check for content hashed elsewhere: `sha1Digest` is the raw SHA-1
// of non-empty content.
bool RSASignVerifyDigest(const std::string& sha1Digest,
                         const std::string& signatureText);

// The signature bytes that a signature text carries: line breaks (CR, LF),
// with the white space beside them or at either end, are dropped and the rest
// is decoded as strict Base64. Empty when it does not decode.
std::string DecodeSignatureText(const std::string& signatureText);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGN_VERIFY_H_
