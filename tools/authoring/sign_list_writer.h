// Writes "SIGN.json": one member per package file, named by its path
// relative to the package folder, holding the Base64 RSASSA-PKCS1-v1_5
// SHA-1 signature of the file's bytes.
#ifndef TOLVANE_TOOLS_AUTHORING_SIGN_LIST_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_SIGN_LIST_WRITER_H_

#include <filesystem>
#include <map>
#include <string>

#include "authoring/file_digest.h"
#include "authoring/package_signer.h"
#include "base/status.h"

namespace tolvane::authoring {

// File name (UTF-8) to Base64 signature; std::map keeps names bytewise
// sorted, so the document does not depend on the order files were met.
using SignatureTable = std::map<std::string, std::string>;

// The Base64 signature of the file at `path`, hashed in blocks as it is
// read. Refuses an empty file (the library rejects those whatever their
// signature) and a file that cannot be read.
base::Status SignFileToBase64(const PackageSigner& signer,
                              const std::filesystem::path& path,
                              std::string* signature,
                              const HashProgressCallback& progress = nullptr);

// The document's text: a JSON object with one member per entry, escaped by
// the JSON writer, indented, ending in a line feed.
std::string MakeSignListJson(const SignatureTable& signatures);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_SIGN_LIST_WRITER_H_
