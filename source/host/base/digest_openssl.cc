#include <openssl/evp.h>

#include "base/digest_platform.h"

namespace base {
namespace internal {
namespace {

// Fetched once per process: handing libcrypto the legacy EVP_sha256() makes
// it look the implementation up again at every start, which costs as much
// as hashing a few hundred bytes. Kept until the process ends.
const EVP_MD* Implementation(DigestAlgorithm algorithm) {
  static const EVP_MD* const kSHA1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const kSHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == DigestAlgorithm::kSHA1) return kSHA1 ? kSHA1 : EVP_sha1();
  return kSHA256 ? kSHA256 : EVP_sha256();
}

class OpenSSLDigest final : public PlatformDigest {
 public:
  explicit OpenSSLDigest(DigestAlgorithm algorithm)
      : implementation_(Implementation(algorithm)), context_(EVP_MD_CTX_new()) {}
  ~OpenSSLDigest() override { EVP_MD_CTX_free(context_); }
  OpenSSLDigest(const OpenSSLDigest&) = delete;
  OpenSSLDigest& operator=(const OpenSSLDigest&) = delete;

  bool Start() override {
    return context_ != nullptr &&
           EVP_DigestInit_ex(context_, implementation_, nullptr) == 1;
  }
  bool Update(const void* data, std::size_t length) override {
    return EVP_DigestUpdate(context_, data, length) == 1;
  }
  bool Finish(unsigned char* out) override {
    return EVP_DigestFinal_ex(context_, out, nullptr) == 1;
  }

 private:
  const EVP_MD* implementation_;
  EVP_MD_CTX* context_;
};

}  // namespace

std::unique_ptr<PlatformDigest> PlatformDigest::Create(DigestAlgorithm algorithm) {
  return std::make_unique<OpenSSLDigest>(algorithm);
}

}  // namespace internal
}  // namespace base
