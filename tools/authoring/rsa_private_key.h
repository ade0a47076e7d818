// An RSA private key that signs precomputed digests, RSASSA-PKCS1-v1_5,
// with SHA-1 (the first format's file signatures) or SHA-256 (catalogs),
// through the platform's crypto (libcrypto, CNG).
#ifndef TOLVANE_TOOLS_AUTHORING_RSA_PRIVATE_KEY_H_
#define TOLVANE_TOOLS_AUTHORING_RSA_PRIVATE_KEY_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/digest.h"
#include "base/status.h"

namespace tolvane::authoring {

class RsaPrivateKey {
 public:
  // Loads a PEM RSA private key (PKCS #8 or PKCS #1) into `*key`; says why
  // a text does not load (no PEM private key in it, not RSA, refused by the
  // platform) and leaves `*key` null then.
  static base::Status Load(const std::string& pem, std::unique_ptr<RsaPrivateKey>* key);
  ~RsaPrivateKey();
  RsaPrivateKey(const RsaPrivateKey&) = delete;
  RsaPrivateKey& operator=(const RsaPrivateKey&) = delete;

  // The raw signature of `digest`, which must have the length of
  // `algorithm`'s digests; nothing on a crypto failure.
  std::optional<std::string> SignDigest(base::DigestAlgorithm algorithm,
                                        const std::string& digest) const;
  // The length in bytes of every signature: the modulus's.
  std::size_t SignatureLength() const;

 private:
  class Key;  // The platform's key handle.
  struct KeyDelete {
    void operator()(Key* key) const;
  };
  using KeyHandle = std::unique_ptr<Key, KeyDelete>;

  explicit RsaPrivateKey(KeyHandle key);
  // The platform's half of Load: the key of `pem` into `*key`.
  static base::Status LoadKey(const std::string& pem, KeyHandle* key);
  // A key refused for `why`.
  static base::Status Refused(const char* why);

  KeyHandle key_;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_RSA_PRIVATE_KEY_H_
