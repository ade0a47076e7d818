/*
 * Backs the file class with POSIX descriptors, where -1 marks a file that is not open. Creation
 * sets both descriptor and path; closing resets only the descriptor, so that a later Discard still
 * knows what to remove.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/writable_file.h"

namespace base {
namespace {

constexpr int kInvalidHandle = -1;

}  // namespace

WritableFile::WritableFile() : handle_(kInvalidHandle) {}

Status WritableFile::CreateNew(const FilePath& path, Access access,
                               WritableFile* file) {
  const mode_t mode = access == Access::kOwnerOnly ? 0600 : 0666;
  // O_EXCL makes this fail if anything is at the path, even a dangling symbolic link.
  const int fd =
      ::open(path.value().c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    const int error = errno;
    return Status::FromOsError(path.AsUTF8Unsafe() + ": cannot create", error);
  }
  // Handed over before the mode is fixed, so that Discard below can close and remove the file.
  file->handle_ = fd;
  file->path_ = path;
  // The umask cannot widen 0600, but fchmod makes the mode exact.
  if (access == Access::kOwnerOnly && ::fchmod(fd, 0600) != 0) {
    // Saved first, because the close and unlink in Discard may overwrite errno.
    const int error = errno;
    file->Discard();
    return Status::FromOsError(path.AsUTF8Unsafe() + ": cannot make it private",
                               error);
  }
  return Status::OK();
}

bool WritableFile::IsValid() const { return handle_ != kInvalidHandle; }

Status WritableFile::AppendOpen(StringPiece data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n =
        ::write(handle_, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns zero sets no errno, so EIO is supplied and the loop ends.
      const int error = n < 0 ? errno : EIO;
      return Status::FromOsError(path_.AsUTF8Unsafe() + ": write failed",
                                 error);
    }
    // A write may take fewer bytes than asked; the next one continues from there.
    written += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

Status WritableFile::CloseOpen() {
  // The descriptor is gone whatever close says, EINTR included.
  const int failed = ::close(std::exchange(handle_, kInvalidHandle));
  if (failed != 0) {
    const int error = errno;
    return Status::FromOsError(path_.AsUTF8Unsafe() + ": write failed", error);
  }
  return Status::OK();
}

void WritableFile::Remove(const FilePath& path) {
  ::unlink(path.value().c_str());
}

}  // namespace base
