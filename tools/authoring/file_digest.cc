#include "authoring/file_digest.h"

#include <memory>

#include "base/file.h"
#include "base/file_path.h"
#include "base/sha1.h"

namespace tolvane::authoring {
namespace {

constexpr std::size_t kHashBlockSize = std::size_t{1} << 20;

}  // namespace

Status Sha1OfFile(const std::filesystem::path& path, std::string* digest,
                  uint64_t* length, const HashProgressCallback& progress) {
  const std::string display = path.u8string();
  const base::File file(base::FilePath::FromUTF8Unsafe(display));
  if (!file.IsValid())
    return Status::Error(display + ": cannot open as a regular file");
  std::unique_ptr<char[]> buffer(new char[kHashBlockSize]);
  base::SHA1Hasher hasher;
  int64_t offset = 0;
  for (;;) {
    const int64_t n = file.Read(offset, buffer.get(), kHashBlockSize);
    if (n < 0) return Status::Error(display + ": read failed");
    if (n == 0) break;
    hasher.Update(buffer.get(), static_cast<std::size_t>(n));
    offset += n;
    if (progress) progress(static_cast<uint64_t>(n));
  }
  *digest = hasher.Finish();
  if (digest->size() != base::kSHA1Length)
    return Status::Error(display + ": SHA-1 is not available");
  *length = static_cast<uint64_t>(offset);
  return Status::Ok();
}

}  // namespace tolvane::authoring
