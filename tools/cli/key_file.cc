#include "cli/key_file.h"

#include "base/file.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/status.h"

namespace tolvane::cli {
namespace {

constexpr char kPublicKeyBegin[] = "-----BEGIN PUBLIC KEY-----";

// The whole key file, or why it cannot be read: the system's reason, or
// that it is no regular file.
authoring::Status ReadKeyFile(const std::string& path, std::string* text) {
  const base::FilePath file_path = base::FilePath::FromUTF8Unsafe(path);
  if (base::ReadFileToString(file_path, text)) return authoring::Status::Ok();
  std::string reason = "the read failed";
  base::File file;
  const base::Status opened =
      base::File::Open(file_path, base::File::Sharing::kAllowWriters, &file);
  if (opened.os_error() != 0)
    reason = base::Status::OsErrorText(opened.os_error());
  else if (!opened.ok())
    reason = "not a regular file";
  return authoring::Status::Error(path + ": cannot read the key file: " + reason);
}

}  // namespace

authoring::Status LoadSigner(const std::string& path,
                             std::unique_ptr<authoring::PackageSigner>* signer) {
  std::string pem;
  const authoring::Status read = ReadKeyFile(path, &pem);
  if (!read.ok()) return read;
  const authoring::Status loaded = authoring::PackageSigner::Load(pem, signer);
  if (!loaded.ok())
    return authoring::Status::Error(path + ": not a PEM RSA private key: " +
                                    loaded.message());
  return authoring::Status::Ok();
}

authoring::Status ReadPublicKey(const std::string& path, std::string* pem) {
  const authoring::Status read = ReadKeyFile(path, pem);
  if (!read.ok()) return read;
  if (pem->find(kPublicKeyBegin) == std::string::npos)
    return authoring::Status::Error(path + ": not a PEM public key");
  return authoring::Status::Ok();
}

}  // namespace tolvane::cli
