/*
 * Reads a file in chunks of 65536 bytes until a read comes back short, using the reported length
 * only to reserve memory.
 */
#include "base/file_util.h"

#include <exception>

#include "base/file.h"

namespace base {

namespace {
constexpr std::size_t kChunk = 1 << 16;
}  // namespace

bool ReadFileToString(const FilePath& path, std::string* contents) {
  contents->clear();
  File file(path);
  if (!file.IsValid()) return false;
  const int64_t length = file.GetLength();
  if (length > 0) {
    try {
      // The spare chunk leaves room for the last resize, which grows the string by a full chunk
      // before the read is trimmed. A file of 100000 bytes reads as 65536 and then 34464, and the
      // second, short read ends the loop.
      contents->reserve(static_cast<std::size_t>(length) + kChunk);
    } catch (const std::exception&) {
      return false;
    }
  }
  int64_t offset = 0;
  for (;;) {
    const std::size_t old_size = contents->size();
    try {
      contents->resize(old_size + kChunk);
    } catch (const std::exception&) {
      contents->resize(old_size);
      return false;
    }
    const int64_t n = file.Read(offset, &(*contents)[old_size], kChunk);
    if (n < 0) {
      // Drops the zero-filled tail, leaving the bytes of the earlier reads.
      contents->resize(old_size);
      return false;
    }
    contents->resize(old_size + static_cast<std::size_t>(n));
    offset += n;
    // A file that grows while it is read is read to where it ends now.
    if (static_cast<std::size_t>(n) < kChunk) return true;
  }
}

}  // namespace base
