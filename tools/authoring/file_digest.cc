/*
 * Feeds a file to a running SHA-1 one block at a time through a single reused buffer. The length
 * is the sum of the bytes hashed, not a size asked of the system, so digest and length describe
 * the same bytes.
 */
#include "authoring/file_digest.h"

#include <memory>

#include "authoring/file_io.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/sha1.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

namespace {

constexpr std::size_t kHashBlockSize = std::size_t{1} << 20;

}  // namespace

Status Sha1OfFile(const std::filesystem::path& path, std::string* digest,
                  uint64_t* length, const HashProgressCallback& progress) {
  base::File file;
  Status status =
      base::File::Open(base::FilePath::FromUTF8Unsafe(Display(path)),
                       base::File::Sharing::kAllowWriters, &file);
  if (!status.ok()) return OpenFailure(Display(path) + ": cannot read", status);
  std::unique_ptr<char[]> buffer(new char[kHashBlockSize]);
  base::SHA1Hasher hasher;
  int64_t offset = 0;
  for (;;) {
    std::size_t n = 0;
    status = file.ReadAt(offset, buffer.get(), kHashBlockSize, &n);
    if (!status.ok()) return Restated(Display(path) + ": read failed", status);
    // An ok read of no bytes marks the end. An empty file stops here on the first round, with
    // length 0 and the digest of no input.
    if (n == 0) break;
    hasher.Update(buffer.get(), n);
    offset += static_cast<int64_t>(n);
    if (progress) progress(n);
  }
  *digest = hasher.Finish();
  // A hash failure shows only in the digest's size, which must be 20 bytes; `*length` is then left
  // unset.
  if (digest->size() != base::kSHA1Length)
    return Status::Error(Code::kIOError,
                         Display(path) + ": SHA-1 is not available");
  *length = static_cast<uint64_t>(offset);
  return Status::OK();
}

}  // namespace tolvane::authoring
