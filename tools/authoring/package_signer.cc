/*
 * Turns file content into SHA-1 digests and has the RsaPrivateKey that the signer owns sign them.
 * Load hands a key that loads to a new signer, and FromPrivateKeyPem is a thin form of it.
 * SignToBase64 calls Sign, which calls SignDigest, and a failed signature passes up that chain as
 * an empty optional.
 */
#include "authoring/package_signer.h"

#include <utility>

#include "base/base64.h"
#include "base/sha1.h"

namespace tolvane::authoring {

PackageSigner::PackageSigner(std::unique_ptr<RsaPrivateKey> key) : key_(std::move(key)) {}
PackageSigner::~PackageSigner() = default;

std::unique_ptr<PackageSigner> PackageSigner::FromPrivateKeyPem(
    const std::string& pem) {
  std::unique_ptr<PackageSigner> signer;
  // The status is dropped on purpose: Load resets `signer` first, so after a failure it is still
  // null.
  Load(pem, &signer);
  return signer;
}

base::Status PackageSigner::Load(const std::string& pem,
                                 std::unique_ptr<PackageSigner>* signer) {
  signer->reset();
  std::unique_ptr<RsaPrivateKey> key;
  base::Status status = RsaPrivateKey::Load(pem, &key);
  if (status.ok()) signer->reset(new PackageSigner(std::move(key)));
  return status;
}

std::optional<std::string> PackageSigner::Sign(const std::string& content) const {
  return SignDigest(base::SHA1HashString(content));
}

std::optional<std::string> PackageSigner::SignDigest(
    const std::string& sha1Digest) const {
  return key_->SignDigest(base::DigestAlgorithm::kSHA1, sha1Digest);
}

std::optional<std::string> PackageSigner::SignToBase64(
    const std::string& content) const {
  auto signature = Sign(content);
  if (!signature) return std::nullopt;
  return base::Base64Encode(*signature);
}

}  // namespace tolvane::authoring
