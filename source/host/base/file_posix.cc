/*
 * Opens regular files through POSIX descriptors and reads them by offset. Open closes what the
 * File held, then OpenRegularFile opens the path, checks the type on the descriptor and hands it
 * over only on success, so a failure leaves kInvalidHandle. That value marks a File as not open
 * throughout, and moves and Close put it back so that one object owns a descriptor at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/file.h"

namespace base {
namespace {

constexpr int kInvalidHandle = -1;

Status OpenRegularFile(const FilePath& path, int* fd_out) {
  *fd_out = kInvalidHandle;
  // The OS would open what the path names up to the NUL.
  if (path.HasEmbeddedNul())
    return Status::FromOsError(path.AsUTF8Unsafe(), ENOENT);
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is
  // refused below anyway.
  const int fd = ::open(path.value().c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;  // Before anything else can change it.
    return Status::FromOsError(path.AsUTF8Unsafe(), error);
  }
  // The type is asked of the descriptor, not the path, so a path replaced after the open cannot
  // change the answer.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    return Status::FromOsError(path.AsUTF8Unsafe(), error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Status::Error(Status::Code::kInvalidArgument,
                         path.AsUTF8Unsafe() + ": not a regular file");
  }
  *fd_out = fd;
  return Status::OK();
}

}  // namespace

File::File() : handle_(kInvalidHandle) {}

// The handle needs its invalid value before Open runs, because Open starts by closing whatever the
// handle names.
File::File(const FilePath& path, Sharing sharing) : handle_(kInvalidHandle) {
  Open(path, sharing, this);
}

// Write sharing cannot be refused here: see the header.
Status File::Open(const FilePath& path, Sharing /*sharing*/, File* file) {
  file->Close();
  return OpenRegularFile(path, &file->handle_);
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file and leave the object not open.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
  }
  return *this;
}

bool File::DenyWritersKeepsBytes() { return false; }

bool File::IsValid() const { return handle_ != kInvalidHandle; }

void File::Close() {
  // The handle is marked invalid before close runs, so a second Close or the destructor does
  // nothing.
  if (handle_ != kInvalidHandle) ::close(std::exchange(handle_, kInvalidHandle));
}

Status File::ReadOpenFile(int64_t offset, void* data, std::size_t size,
                          std::size_t* bytes_read) const {
  auto* out = static_cast<char*>(data);
  // Relies on ReadAt having set *bytes_read to 0. pread may return less than asked: for 10 bytes
  // at offset 100, a first read of 4 is followed by one for 6 bytes at 104.
  while (*bytes_read < size) {
    const std::size_t done = *bytes_read;
    const ssize_t n = ::pread(handle_, out + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      return Status::FromOsError(
          "read at offset " + std::to_string(offset + done), error);
    }
    // Zero means the end of the file: the status is OK and *bytes_read stays below size.
    if (n == 0) break;
    *bytes_read += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

int64_t File::GetLength() const {
  struct stat info {};
  if (!IsValid() || ::fstat(handle_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace base
