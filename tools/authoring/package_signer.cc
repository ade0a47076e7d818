// What signing does on every platform; the key itself is the platform's
// (package_signer_openssl.cc, package_signer_win.cc).
#include "authoring/package_signer.h"

#include <utility>

#include "base/base64.h"
#include "base/sha1.h"

namespace tolvane::authoring {

PackageSigner::PackageSigner(KeyPtr key) : key_(std::move(key)) {}
PackageSigner::~PackageSigner() = default;

std::unique_ptr<PackageSigner> PackageSigner::FromPrivateKeyPem(
    const std::string& pem) {
  std::unique_ptr<PackageSigner> signer;
  Load(pem, &signer);
  return signer;
}

std::optional<std::string> PackageSigner::Sign(const std::string& content) const {
  return SignDigest(base::SHA1HashString(content));
}

std::optional<std::string> PackageSigner::SignToBase64(
    const std::string& content) const {
  auto signature = Sign(content);
  if (!signature) return std::nullopt;
  return base::Base64Encode(*signature);
}

}  // namespace tolvane::authoring
