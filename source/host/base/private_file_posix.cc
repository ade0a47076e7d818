/*
 * Creates the file exclusively, writes it in a loop and keeps the first errno in `failure`, so
 * that one cleanup step can remove a partial file and report the cause.
 */
#include "base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace base {

bool WritePrivateFile(const FilePath& path, StringPiece data,
                      std::string* error) {
  const int fd =
      ::open(path.value().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  // The umask cannot widen 0600, but fchmod makes the mode exact.
  int failure = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  std::size_t written = 0;
  while (failure == 0 && written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero sets no errno, so EIO stands in. A short write, say 4096 of 10000 bytes, leaves 5904
    // for the next pass.
    if (n <= 0) failure = n < 0 ? errno : EIO;
    else written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(path.value().c_str());
    *error = std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace base
