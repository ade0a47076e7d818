// SHA-1 through CNG. Only calls that Windows 7 has: BCryptHash, the one-shot
// form, came with Windows 10.
#include <windows.h>
#include <bcrypt.h>

#include "base/sha1.h"

namespace base {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// BCryptHashData takes a ULONG count; longer input goes in pieces.
constexpr std::size_t kMaxHashPiece = std::size_t{1} << 30;

}  // namespace

class SHA1Hasher::Impl {
 public:
  Impl() {
    ok_ = Succeeded(::BCryptOpenAlgorithmProvider(
              &algorithm_, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) &&
          // A null object buffer lets CNG allocate it (Windows 7 and later).
          Succeeded(::BCryptCreateHash(algorithm_, &hash_, nullptr, 0,
                                       nullptr, 0, 0));
  }
  ~Impl() {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Update(const void* data, std::size_t length) {
    // CNG takes a non-const pointer but only reads through it.
    auto* bytes = const_cast<UCHAR*>(static_cast<const UCHAR*>(data));
    while (ok_ && length > 0) {
      const std::size_t piece = length < kMaxHashPiece ? length : kMaxHashPiece;
      ok_ = Succeeded(
          ::BCryptHashData(hash_, bytes, static_cast<ULONG>(piece), 0));
      bytes += piece;
      length -= piece;
    }
  }

  std::string Finish() {
    std::string digest(kSHA1Length, '\0');
    if (!ok_ ||
        !Succeeded(::BCryptFinishHash(
            hash_, reinterpret_cast<UCHAR*>(&digest[0]),
            static_cast<ULONG>(digest.size()), 0)))
      return {};
    ok_ = false;
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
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
