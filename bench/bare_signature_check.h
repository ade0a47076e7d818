// The bare signature reference: read a file in 1 MiB blocks into a
// page-aligned buffer, SHA-1 it and verify the RSA signature, calling
// libcrypto directly.
#ifndef TOLVANE_BENCH_BARE_SIGNATURE_CHECK_H_
#define TOLVANE_BENCH_BARE_SIGNATURE_CHECK_H_

#include <memory>
#include <string>

namespace tolvane::bench {

class BareSignatureCheck {
 public:
  // Null if `public_key_pem` is not an RSA public key.
  static std::unique_ptr<BareSignatureCheck> FromPublicKeyPem(
      const std::string& public_key_pem);
  ~BareSignatureCheck();
  BareSignatureCheck(const BareSignatureCheck&) = delete;
  BareSignatureCheck& operator=(const BareSignatureCheck&) = delete;

  // True when `signature` (raw bytes) signs the file at `path`.
  bool Verify(const std::string& path, const std::string& signature) const;

 private:
  struct Key;
  explicit BareSignatureCheck(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_BARE_SIGNATURE_CHECK_H_
