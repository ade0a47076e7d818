/*
 * Turns files into Base64 signatures and a table of signatures into JSON text. SignFileToBase64
 * passes a file through hashing, the signer and the encoder, and stops at the first step that
 * fails. MakeSignListJson does no signing: it prints a finished table in the map's order.
 */
#include "authoring/sign_list_writer.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "base/base64.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

Status SignFileToBase64(const PackageSigner& signer,
                        const std::filesystem::path& path,
                        std::string* signature,
                        const HashProgressCallback& progress) {
  std::string digest;
  uint64_t length = 0;
  Status status = Sha1OfFile(path, &digest, &length, progress);
  if (!status.ok()) return status;
  // The length is known only once the file has been hashed, so this check follows the hashing;
  // `*signature` is still untouched here, as on every error return.
  if (length == 0)
    return Status::Error(
        Code::kInvalidArgument,
        path.u8string() + ": empty; the library rejects an empty listed file");
  std::optional<std::string> raw = signer.SignDigest(digest);
  if (!raw)
    return Status::Error(Code::kIOError, path.u8string() + ": signing failed");
  *signature = base::Base64Encode(*raw);
  return Status::OK();
}

std::string MakeSignListJson(const SignatureTable& signatures) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  for (const auto& [name, signature] : signatures) {
    // Explicit lengths keep a NUL inside a name from cutting it short.
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    writer.String(signature.data(),
                  static_cast<rapidjson::SizeType>(signature.size()));
  }
  // An empty table gives "{}" and the line feed.
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace tolvane::authoring
