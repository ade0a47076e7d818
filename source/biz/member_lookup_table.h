// A hashed look-up of an archive's indexed members by exact name.
//
// The archive's ordered index serves listings; this table answers "which
// entry is this name" in about one probe, on every read of the archive (and
// every HasFile when the package must ask its loaders). Built once from the
// index, it points into it, so it must be cleared before the index is.
// Const operations are safe from many threads at once.
#ifndef TOLVANE_SOURCE_BIZ_MEMBER_LOOKUP_TABLE_H_
#define TOLVANE_SOURCE_BIZ_MEMBER_LOOKUP_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tar/tar_entry.h"

namespace tolvane {

class MemberLookupTable {
 public:
  MemberLookupTable() = default;

  // Indexes every entry of `index` by its key. False, leaving the table not
  // built, when memory for it runs out.
  bool Build(const std::map<std::string, TarEntry>& index);
  // Forgets every entry; the table is not built afterwards.
  void Clear();

  // Whether Build succeeded since the last Clear (for an empty index too).
  bool IsBuilt() const { return built_; }
  // The entry under exactly `name`, or null (always null when not built).
  const TarEntry* Find(std::string_view name) const;

 private:
  struct Slot {
    uint32_t hash = 0;      // The name's hash, cut to 32 bits.
    uint32_t position = 0;  // One past the member's place in members_; 0: free.
  };

  using Member = std::map<std::string, TarEntry>::value_type;

  std::vector<const Member*> members_;
  std::vector<Slot> slots_;
  std::size_t slotMask_ = 0;  // Slot count minus one; a power of two.
  bool built_ = false;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_MEMBER_LOOKUP_TABLE_H_
