// A regular file opened for reading, with positional reads.
//
// Opening restricts no other reader and, unless asked, no writer (on Windows
// it shares read, write and delete), and never blocks: anything that is not a regular
// file (a directory, a pipe, a device) is refused, since none of them is a
// file of a package and reading some of them never ends. Reads at an offset
// do not move any shared position, so one File may serve any sequence of
// reads without seeking.
#ifndef TOLVANE_HOST_BASE_FILE_H_
#define TOLVANE_HOST_BASE_FILE_H_

#include <cstddef>
#include <cstdint>

#include "base/base_export.h"
#include "base/file_path.h"
#include "base/status.h"

namespace base {

class BASE_EXPORT File {
 public:
#if defined(_WIN32)
  using PlatformHandle = void*;
#else
  using PlatformHandle = int;
#endif

  // Whether other processes may open the file for writing while it is open.
  // POSIX has no such lock: there every file opens as kAllowWriters. On
  // Windows kDenyWriters keeps read and delete sharing, so the file can
  // still be renamed or deleted, and fails to open while a writer holds it.
  enum class Sharing { kAllowWriters, kDenyWriters };
  // Whether a file open with kDenyWriters keeps the bytes it had at the open
  // for as long as it stays open: true on Windows; false on POSIX, where any
  // writer with the permission may change it in place.
  static bool DenyWritersKeepsBytes();

  File();  // Not open.
  // Opens `path` as Open does, dropping the reason when it fails.
  explicit File(const FilePath& path, Sharing sharing = Sharing::kAllowWriters);
  // Opens `path` into `*file` (closing what it held). On failure `*file` is
  // left not open and the status says why: the OS error kept (kNotFound for
  // a missing file, and for a path that holds a NUL), or kInvalidArgument
  // for a path that is not a regular file.
  static Status Open(const FilePath& path, Sharing sharing, File* file);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsValid() const;
  void Close();

  // Reads up to `size` bytes at `offset` into `data`. Returns the number read,
  // which is below `size` only at the end of the file, or -1 on an error.
  // Never throws.
  int64_t Read(int64_t offset, void* data, std::size_t size) const noexcept;
  // As Read, saying why a read failed: `*bytes_read` gets the number read
  // before the failure (all of them on success, fewer only at the end of the
  // file); the status keeps the OS error, or is kInvalidArgument for a file
  // not open or a negative offset.
  Status ReadAt(int64_t offset, void* data, std::size_t size,
                std::size_t* bytes_read) const;
  // The file's length in bytes, or -1 on an error.
  int64_t GetLength() const;
  // The system's handle of the open file, for the platform halves of the
  // base layer; the File keeps owning it.
  PlatformHandle platform_handle() const { return handle_; }

 private:
  // ReadAt's platform half: the file is open and `offset` is not negative.
  Status ReadOpenFile(int64_t offset, void* data, std::size_t size,
                      std::size_t* bytes_read) const;

  PlatformHandle handle_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_FILE_H_
