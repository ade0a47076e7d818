/*
 * Turns the key file paths given to commands into a signer or into the text of a public key. Both
 * loaders read through ReadKeyFile, which gives them the same size limit and the same wording for
 * a failed read, and both put the path before a complaint about the content.
 */
#include "cli/key_file.h"

#include <filesystem>

#include "authoring/file_io.h"

namespace tolvane::cli {

using base::Status;
using Code = base::Status::Code;

namespace {

// A private key or a "BEGIN RSA PUBLIC KEY" file does not contain this text, so ReadPublicKey
// refuses both.
constexpr char kPublicKeyBegin[] = "-----BEGIN PUBLIC KEY-----";
// Far more than any PEM key; a larger file is not one.
constexpr int64_t kMaxKeyFileLength = int64_t{1} << 20;

// The whole key file, or why it cannot be read.
Status ReadKeyFile(const std::string& path, std::string* text) {
  return authoring::ReadSmallFile(std::filesystem::u8path(path),
                                  kMaxKeyFileLength, text,
                                  "cannot read the key file");
}

}  // namespace

Status LoadSigner(const std::string& path,
                  std::unique_ptr<authoring::PackageSigner>* signer) {
  std::string pem;
  Status read = ReadKeyFile(path, &pem);
  if (!read.ok()) return read;
  const Status loaded = authoring::PackageSigner::Load(pem, signer);
  if (!loaded.ok())
    return Status::Error(
        Code::kInvalidArgument,
        path + ": not a PEM RSA private key: " + loaded.ToString());
  return Status::OK();
}

Status ReadPublicKey(const std::string& path, std::string* pem) {
  Status read = ReadKeyFile(path, pem);
  if (!read.ok()) return read;
  // Looks for the marker only. A damaged key behind it passes here and shows up later, when a
  // signature is checked. `*pem` already holds the file's text when this fails.
  if (pem->find(kPublicKeyBegin) == std::string::npos)
    return Status::Error(Code::kInvalidArgument,
                         path + ": not a PEM public key");
  return Status::OK();
}

}  // namespace tolvane::cli
