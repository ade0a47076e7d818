#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file.h"

namespace base {
namespace {

constexpr int kInvalidHandle = -1;

int OpenRegularFile(const FilePath& path) {
  // O_NONBLOCK so that opening a FIFO does not wait for a writer; it is
  // refused below anyway.
  const int fd = ::open(path.value().c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return kInvalidHandle;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kInvalidHandle;
  }
  return fd;
}

}  // namespace

File::File() : handle_(kInvalidHandle) {}

// Write sharing cannot be refused here: see the header.
File::File(const FilePath& path, Sharing /*sharing*/)
    : handle_(OpenRegularFile(path)) {}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
  }
  return *this;
}

bool File::IsValid() const { return handle_ != kInvalidHandle; }

void File::Close() {
  if (handle_ != kInvalidHandle) ::close(std::exchange(handle_, kInvalidHandle));
}

int64_t File::Read(int64_t offset, void* data, std::size_t size) const {
  if (!IsValid() || offset < 0) return -1;
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(handle_, out + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t File::GetLength() const {
  struct stat info {};
  if (!IsValid() || ::fstat(handle_, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace base
