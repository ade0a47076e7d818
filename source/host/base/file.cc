// The platform-independent half of base::File; file_posix.cc and
// file_win.cc hold the rest.
#include "base/file.h"

#include <new>
#include <string>

namespace base {

int64_t File::Read(int64_t offset, void* data, std::size_t size) const noexcept {
  std::size_t done = 0;
  try {
    if (!ReadAt(offset, data, size, &done).ok()) return -1;
  } catch (const std::bad_alloc&) {
    return -1;  // No memory for the reason: it fails all the same.
  }
  return static_cast<int64_t>(done);
}

Status File::ReadAt(int64_t offset, void* data, std::size_t size,
                    std::size_t* bytes_read) const {
  *bytes_read = 0;
  if (!IsValid())
    return Status::Error(Status::Code::kInvalidArgument, "read: file not open");
  if (offset < 0)
    return Status::Error(Status::Code::kInvalidArgument,
                         "read at negative offset " + std::to_string(offset));
  return ReadOpenFile(offset, data, size, bytes_read);
}

}  // namespace base
