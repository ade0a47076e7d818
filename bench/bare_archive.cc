#include "bare_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace tolvane::bench {

BareArchive::BareArchive(const std::string& path, const TarArchive& index)
    : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  index.ForEachMember([this](std::string_view name, const TarEntry& entry) {
    spans_.emplace(std::string(name),
                   Span{entry.dataOffset, static_cast<std::size_t>(entry.size)});
  });
}

BareArchive::~BareArchive() {
  if (fd_ >= 0) close(fd_);
}

bool BareArchive::Read(const std::string& name, std::string* output) const {
  const auto it = spans_.find(name);
  if (it == spans_.end()) return false;
  std::string bytes;
  bytes.resize(it->second.size);
  const ssize_t got = pread(fd_, bytes.data(), it->second.size, it->second.offset);
  if (got != static_cast<ssize_t>(it->second.size)) return false;
  *output = std::move(bytes);
  return true;
}

}  // namespace tolvane::bench
