// One indexed member of a TarArchive. Owned by the archive's index; never
// outlives it.
#ifndef TOLVANE_SOURCE_TAR_TAR_ENTRY_H_
#define TOLVANE_SOURCE_TAR_TAR_ENTRY_H_

#include <cstdint>
#include <string>

namespace base {
class File;
}

namespace tolvane {

struct TarEntry {
  const base::File* stream = nullptr;  // The owning archive's file.
  uint32_t dataOffset = 0;  // First data byte: just behind the header block.
  int64_t size = 0;         // Below 2^31.
  std::string name;         // At most 100 bytes, no terminating zero.
  int32_t type = 0;         // The header's type flag; recorded only.
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_ENTRY_H_
