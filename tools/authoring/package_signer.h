// Signs file content for "SIGN.json": RSASSA-PKCS1-v1_5 with SHA-1, with
// the package's RsaPrivateKey, which also signs its catalog.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_SIGNER_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_SIGNER_H_

#include <memory>
#include <optional>
#include <string>

#include "authoring/rsa_private_key.h"
#include "base/status.h"

namespace tolvane::authoring {

class PackageSigner {
 public:
  // Loads a PEM RSA private key; null if it is not one.
  static std::unique_ptr<PackageSigner> FromPrivateKeyPem(const std::string& pem);
  // As FromPrivateKeyPem, saying why a key does not load (no PEM private key
  // in the text, a key that is not RSA, one the platform refuses); `*signer`
  // is left null then.
  static base::Status Load(const std::string& pem,
                           std::unique_ptr<PackageSigner>* signer);
  ~PackageSigner();
  PackageSigner(const PackageSigner&) = delete;
  PackageSigner& operator=(const PackageSigner&) = delete;

  // The raw signature of `content`, or nothing on a crypto failure.
  std::optional<std::string> Sign(const std::string& content) const;
  // The same for content hashed elsewhere (`sha1Digest`, 20 raw bytes).
  std::optional<std::string> SignDigest(const std::string& sha1Digest) const;
  // Sign, as the Base64 text "SIGN.json" carries.
  std::optional<std::string> SignToBase64(const std::string& content) const;

  // The key itself, for the catalog's SHA-256 signature.
  const RsaPrivateKey& key() const { return *key_; }

 private:
  explicit PackageSigner(std::unique_ptr<RsaPrivateKey> key);
  std::unique_ptr<RsaPrivateKey> key_;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_SIGNER_H_
