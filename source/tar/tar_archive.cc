// Placeholder until the header scan lands: opens nothing.
#include "tar/tar_archive.h"

namespace tolvane {

TarArchive::TarArchive() = default;
TarArchive::~TarArchive() { Close(); }
bool TarArchive::Open(const std::string& path, int32_t) {
  path_ = path;
  return false;
}
void TarArchive::Close() {
  index_.clear();
  file_.Close();
}
bool TarArchive::IsOpen() const { return file_.IsValid(); }
bool TarArchive::Contains(const std::string& name) const {
  return index_.count(name) != 0;
}
const TarEntry* TarArchive::Find(const std::string& name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &it->second;
}
bool TarArchive::ReadMember(const TarEntry&, std::string*) const { return false; }

}  // namespace tolvane
