// Digests through CNG, with only calls that Windows 7 has: BCryptHash, the
// one-shot form, and reusable hash objects came later.
#include <windows.h>
#include <bcrypt.h>

#include "base/digest_platform.h"

namespace base {
namespace internal {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// BCryptHashData takes a ULONG count; longer input goes in pieces.
constexpr std::size_t kMaxHashPiece = std::size_t{1} << 30;

// Opened once per process and shared by every hash (CNG allows that from
// any thread): opening a provider costs far more than hashing a member.
// Never closed: closing it while the DLL unloads would call into bcrypt
// under the loader lock.
BCRYPT_ALG_HANDLE Provider(DigestAlgorithm algorithm) {
  const auto open = [](LPCWSTR name) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    return Succeeded(::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))
               ? handle
               : nullptr;
  };
  static const BCRYPT_ALG_HANDLE kSHA1 = open(BCRYPT_SHA1_ALGORITHM);
  static const BCRYPT_ALG_HANDLE kSHA256 = open(BCRYPT_SHA256_ALGORITHM);
  return algorithm == DigestAlgorithm::kSHA1 ? kSHA1 : kSHA256;
}

class CngDigest final : public PlatformDigest {
 public:
  explicit CngDigest(DigestAlgorithm algorithm)
      : provider_(Provider(algorithm)),
        length_(static_cast<ULONG>(DigestLength(algorithm))) {}
  ~CngDigest() override { Drop(); }
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;

  bool Start() override {
    Drop();
    // A null object buffer lets CNG allocate it (Windows 7 and later).
    return provider_ != nullptr &&
           Succeeded(::BCryptCreateHash(provider_, &hash_, nullptr, 0, nullptr,
                                        0, 0));
  }
  bool Update(const void* data, std::size_t length) override {
    // CNG takes a non-const pointer but only reads through it.
    auto* bytes = const_cast<UCHAR*>(static_cast<const UCHAR*>(data));
    while (length > 0) {
      const std::size_t piece = length < kMaxHashPiece ? length : kMaxHashPiece;
      if (!Succeeded(::BCryptHashData(hash_, bytes, static_cast<ULONG>(piece), 0)))
        return false;
      bytes += piece;
      length -= piece;
    }
    return true;
  }
  bool Finish(unsigned char* out) override {
    return Succeeded(::BCryptFinishHash(hash_, out, length_, 0));
  }

 private:
  void Drop() {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    hash_ = nullptr;
  }

  BCRYPT_ALG_HANDLE provider_;
  ULONG length_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::unique_ptr<PlatformDigest> PlatformDigest::Create(DigestAlgorithm algorithm) {
  return std::make_unique<CngDigest>(algorithm);
}

}  // namespace internal
}  // namespace base
