// One indexed member of a TarArchive: where its data lies and how long it
// is. Owned by the archive's index; a pointer to one is valid until the
// archive is closed. Sixteen bytes, so that a package of a million members
// keeps its index small on a 32-bit process too.
#ifndef TOLVANE_SOURCE_TAR_TAR_ENTRY_H_
#define TOLVANE_SOURCE_TAR_TAR_ENTRY_H_

#include <cstdint>

namespace tolvane {

struct TarEntry {
  uint32_t nameOffset = 0;  // Of the name in the index's name bytes.
  uint32_t dataOffset = 0;  // First data byte: just behind the header block.
  int32_t size = 0;         // Below 2^31.
  uint8_t nameLength = 0;   // At most 100 bytes, no terminating zero.
  uint8_t type = 0;         // The header's type flag; recorded only.
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_ENTRY_H_
