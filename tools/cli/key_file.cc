#include "cli/key_file.h"

#include "base/file_path.h"
#include "base/file_util.h"

namespace tolvane::cli {
namespace {

constexpr char kPublicKeyBegin[] = "-----BEGIN PUBLIC KEY-----";

}  // namespace

authoring::Status LoadSigner(const std::string& path,
                             std::unique_ptr<authoring::PackageSigner>* signer) {
  std::string pem;
  if (!base::ReadFileToString(base::FilePath::FromUTF8Unsafe(path), &pem))
    return authoring::Status::Error(path + ": cannot read the key file");
  *signer = authoring::PackageSigner::FromPrivateKeyPem(pem);
  if (!*signer)
    return authoring::Status::Error(path + ": not a PEM RSA private key");
  return authoring::Status::Ok();
}

authoring::Status ReadPublicKey(const std::string& path, std::string* pem) {
  if (!base::ReadFileToString(base::FilePath::FromUTF8Unsafe(path), pem))
    return authoring::Status::Error(path + ": cannot read the key file");
  if (pem->find(kPublicKeyBegin) == std::string::npos)
    return authoring::Status::Error(path + ": not a PEM public key");
  return authoring::Status::Ok();
}

}  // namespace tolvane::cli
