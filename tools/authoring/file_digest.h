// The SHA-1 of a file on disk, hashed in blocks as it is read so that
// memory stays flat whatever the file's size.
#ifndef TOLVANE_TOOLS_AUTHORING_FILE_DIGEST_H_
#define TOLVANE_TOOLS_AUTHORING_FILE_DIGEST_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/status.h"

namespace tolvane::authoring {

// Called with the number of bytes just hashed.
using HashProgressCallback = std::function<void(uint64_t)>;

// The raw 20-byte digest of the regular file at `path` into `*digest`, and
// its length into `*length`. Fails for a file that cannot be opened or read.
base::Status Sha1OfFile(const std::filesystem::path& path, std::string* digest,
                        uint64_t* length,
                        const HashProgressCallback& progress = nullptr);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_FILE_DIGEST_H_
