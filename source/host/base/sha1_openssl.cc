#include <openssl/evp.h>

#include "base/sha1.h"

namespace base {
namespace {

// EVP_sha1() looks the implementation up, under libcrypto's lock, at each
// digest it starts; fetched once, it is shared by every thread hashing at
// once. Never freed: libcrypto may be gone before static objects at exit.
const EVP_MD* Sha1() {
  static const EVP_MD* const sha1 = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched != nullptr ? fetched : EVP_sha1();
  }();
  return sha1;
}

}  // namespace

class SHA1Hasher::Impl {
 public:
  Impl() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, Sha1(), nullptr) == 1;
  }
  ~Impl() { EVP_MD_CTX_free(context_); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Update(const void* data, std::size_t length) {
    if (ok_ && length > 0) ok_ = EVP_DigestUpdate(context_, data, length) == 1;
  }

  std::string Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
    ok_ = false;
    return std::string(reinterpret_cast<const char*>(digest), length);
  }

 private:
  EVP_MD_CTX* context_;
  bool ok_ = false;
};

SHA1Hasher::SHA1Hasher() : impl_(std::make_unique<Impl>()) {}
SHA1Hasher::~SHA1Hasher() = default;

void SHA1Hasher::Update(const void* data, std::size_t length) {
  impl_->Update(data, length);
}

std::string SHA1Hasher::Finish() { return impl_->Finish(); }

std::string SHA1HashString(StringPiece input) {
  SHA1Hasher hasher;
  hasher.Update(input.data(), input.size());
  return hasher.Finish();
}

}  // namespace base
