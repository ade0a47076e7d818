// The members of one tar archive, in archive order, with a look-up by exact
// name. The first member of a name keeps it; later ones of the same name are
// not indexed.
//
// Names are kept in one run of bytes, each behind its member's place and
// length, and each member in a 16-byte TarEntry, with a MemberNameTable of
// the names' places for the look-ups: about 40 bytes per member beside its
// name. A look-up that only asks whether a name is there reads the table
// and the name, not the entry. Not movable (the table refers to the index);
// hold it by pointer.
//
// Members go into the table some at a time, not as each is added: a scan
// reads the archive between two additions, which pushes the table out of
// the caches, and a run of inserts loads the slots of later names while
// earlier ones go in. So look-ups answer for every member only once
// Complete has run.
// Not locked: built by one thread, then only read, from any number of them.
#ifndef TOLVANE_SOURCE_TAR_TAR_INDEX_H_
#define TOLVANE_SOURCE_TAR_TAR_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tar/member_name_table.h"
#include "tar/tar_entry.h"
#include "tar/uninitialized_allocator.h"

namespace tolvane {

class TarIndex final : public NameSource {
 public:
  explicit TarIndex(MemberNameHash hash = &HashMemberName);
  ~TarIndex();
  TarIndex(const TarIndex&) = delete;
  TarIndex& operator=(const TarIndex&) = delete;

  // Adds a member; a member whose name an earlier one has is dropped, at
  // the latest by Complete. `name` is at most 100 bytes. May throw
  // std::bad_alloc, leaving the index as it was before the call.
  void Add(const HashedName& name, uint32_t data_offset, int32_t size,
           uint8_t type);
  // Makes room for `members` members whose names take `name_bytes` in all,
  // so that adding them does not move what is in. A hint: more may come.
  // May throw std::bad_alloc, leaving the index as it was.
  void Reserve(std::size_t members, std::size_t name_bytes);
  // The same, and the look-up table's room, for an index that knows how
  // many members come (a catalog's): putting them in never grows the table.
  void ReserveAll(std::size_t members, std::size_t name_bytes);

  // An index whose members are all known at once (a catalog's) may be
  // filled in place instead of by Add: PrepareBulk sizes it for exactly
  // `members` members whose names take `name_bytes` in all; PlaceBulk sets
  // each member once, in any order, from any number of threads at once (no
  // two on one member); CompleteBulk then makes them searchable. May throw
  // std::bad_alloc, leaving the index of no use.
  void PrepareBulk(std::size_t members, std::size_t name_bytes);
  // PrepareBulk in three parts, which may run on threads of their own at
  // the same time (they touch different memory, and fresh memory costs the
  // most to fill); PlaceBulk needs the first two done, CompleteBulk all
  // three.
  void PrepareBulkEntries(std::size_t members);
  void PrepareBulkNames(std::size_t members, std::size_t name_bytes);
  void PrepareBulkTable(std::size_t members);
  // Member `position`, whose name record starts at `record` (the bytes the
  // records of the members in front of it take, kRecordHeader and its name
  // each), its name hashed with HashMemberName into `hash`.
  void PlaceBulk(std::size_t position, std::size_t record, std::string_view name,
                 uint64_t hash, uint32_t data_offset, int32_t size, uint8_t type);
  // Puts every member placed into the table, on up to `helpers` more
  // threads. The number of members whose name an earlier member has: those
  // are not found by name, and the index is then of no use but to be
  // dropped.
  std::size_t CompleteBulk(int helpers);
  // What a member's name record takes beside the name.
  static constexpr std::size_t kRecordHeader = 5;
  // Puts every member added into the table (look-ups find them from now on)
  // and gives back spare capacity where it is more than a little; once
  // every member is in. May throw std::bad_alloc: the index then holds the
  // members that went in before memory ran out.
  void Complete();

  // The entry of exactly `name`, or null.
  const TarEntry* Find(std::string_view name) const;
  // The same, reusing the name's process hash; reads the table and the
  // name, not the entry.
  const TarEntry* Find(const HashedName& name) const;
  // Whether a member of exactly `name` is indexed.
  bool Contains(std::string_view name) const;
  bool Contains(const HashedName& name) const;
  // See MemberNameTable::Prefetch.
  void Prefetch(const HashedName& name) const { table_.Prefetch(name); }
  std::string_view NameOf(const TarEntry& entry) const;
  // The name of the member at `position` in archive order.
  std::string_view NameAt(std::size_t position) const;

  // The members in archive order.
  const std::vector<TarEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // Bytes held beside the names' own bytes.
  std::size_t OverheadBytes() const;
  // Bytes held in all, names included.
  std::size_t MemoryUsage() const;
  bool IsOrdered() const { return table_.IsOrdered(); }

 private:
  // A name record in `names_`: the member's place (4 bytes), the name's
  // length (1 byte), then the name (kRecordHeader). The table holds
  // records' offsets.

  // The name of the record at `record` (the table's source of names).
  std::string_view NameOf(uint32_t record) const override;
  uint32_t PositionOf(uint32_t record) const;
  // Puts the members added since the last time into the table, in order,
  // dropping each whose name is taken, and closes the gaps they leave.
  void InsertPending();

  // Not zeroed when sized: PrepareBulk sizes it, and PlaceBulk fills it.
  std::vector<char, UninitializedAllocator<char>> names_;
  std::vector<TarEntry> entries_;
  MemberNameTable table_;
  // The names' hashes of the members not yet in the table: the last ones
  // of `entries_`.
  std::vector<uint64_t> pendingHashes_;
  // Between PrepareBulk and CompleteBulk: each member's name record and
  // hash, for the table. Not zeroed: every member is placed once.
  std::unique_ptr<MemberNameTable::HashedId[]> bulkIds_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_INDEX_H_
