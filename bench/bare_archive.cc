/*
 * Serves member reads with one map lookup and one pread. The constructor copies each member's
 * offset and size out of the index, so reads don't go back to the index and it need not outlive
 * the archive.
 */
#include "bare_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <utility>

namespace tolvane::bench {

BareFile::BareFile(const std::string& path)
    : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

BareFile::~BareFile() {
  if (fd_ >= 0) close(fd_);
}

BareFile::BareFile(BareFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

bool BareFile::ReadAt(int64_t offset, std::size_t size, std::string* output) const {
  std::string bytes;
  bytes.resize(size);
  // pread takes its own offset and leaves the file position alone. A short read or -1 fails the
  // comparison below and leaves `*output` as it was.
  const ssize_t got = pread(fd_, bytes.data(), size, offset);
  if (got != static_cast<ssize_t>(size)) return false;
  *output = std::move(bytes);
  return true;
}

BareArchive::BareArchive(const std::string& path, const TarArchive& index)
    : file_(path) {
  index.ForEachMember([this](std::string_view name, const TarEntry& entry) {
    spans_.emplace(std::string(name),
                   Span{entry.dataOffset, static_cast<std::size_t>(entry.size)});
  });
}

bool BareArchive::Read(const std::string& name, std::string* output) const {
  const auto it = spans_.find(name);
  if (it == spans_.end()) return false;
  return file_.ReadAt(it->second.offset, it->second.size, output);
}

}  // namespace tolvane::bench
