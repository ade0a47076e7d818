// A set of 32-bit ids keyed by name, for the member look-ups of an archive
// and of a package. The names live with the caller (a NameSource); the table
// keeps only ids and hashes, 8 bytes a slot in a table at most half full:
// 16 to 32 bytes per name.
//
// Slots are probed in order from the name's hashed place, so a look-up
// reads one or two adjacent cache lines of the table and the caller's name
// only for a slot whose hash matches: a name the table does not hold costs
// one memory access, a name it holds two more (the id's name).
//
// Insert and Find stay fast whatever the names: places come from the
// process's seeded hash, and should a run of taken slots grow past a few
// hundred anyway (names made to collide, or a hash that collides by design
// in a test) the table moves every id into an ordered set and answers in
// logarithmic time from then on.
//
// Not locked; the owner guards it. Find is safe from many threads at once
// while nothing inserts.
#ifndef TOLVANE_SOURCE_TAR_MEMBER_NAME_TABLE_H_
#define TOLVANE_SOURCE_TAR_MEMBER_NAME_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "tar/member_name_hash.h"

namespace tolvane {

// Gives the name of an id the table holds. The name of an id must not change
// while the table holds it.
class NameSource {
 public:
  virtual std::string_view NameOf(uint32_t id) const = 0;

 protected:
  ~NameSource() = default;
};

class MemberNameTable {
 public:
  // `source` names the ids and must outlive the table.
  explicit MemberNameTable(const NameSource* source,
                           MemberNameHash hash = &HashMemberName);
  ~MemberNameTable();
  MemberNameTable(MemberNameTable&&) noexcept;
  MemberNameTable& operator=(MemberNameTable&&) noexcept;
  MemberNameTable(const MemberNameTable&) = delete;
  MemberNameTable& operator=(const MemberNameTable&) = delete;

  // Adds `id` under its name unless an id of that name is there already
  // (the first keeps it); true when added. May throw std::bad_alloc, leaving
  // the table as it was.
  bool Insert(uint32_t id);
  // The same, for `name` the id's name with its process hash.
  bool Insert(uint32_t id, const HashedName& name);
  // Makes room for `count` ids in all, so that inserting up to that many
  // does not grow the table. May throw std::bad_alloc, leaving the table as
  // it was.
  void Reserve(std::size_t count);

  // An id with the low 32 bits of its name's process hash (HashMemberName).
  struct HashedId {
    uint32_t hash;
    uint32_t id;
  };
  // Adds the `count` ids of `items`, as Insert of each in turn would (the
  // first of a name keeps it), into an empty table, on up to `helpers` more
  // threads: each fills a part of the table, the ids whose place lies in it.
  // The number of ids not added. May throw std::bad_alloc before any id is
  // in, leaving the table empty.
  std::size_t InsertAll(const HashedId* items, std::size_t count, int helpers);
  // The id of exactly `name`, if any.
  std::optional<uint32_t> Find(std::string_view name) const;
  // The same, reusing the name's process hash where the table hashes with
  // it.
  std::optional<uint32_t> Find(const HashedName& name) const;
  // Starts loading the part of the table a look-up of `name` reads first,
  // so that work done before the look-up overlaps the memory access.
  void Prefetch(const HashedName& name) const;
  // Forgets every id and frees the memory.
  void Clear();

  std::size_t size() const { return count_; }
  // Whether the table moved to its ordered form.
  bool IsOrdered() const { return ordered_ != nullptr; }
  // Bytes held beside the names.
  std::size_t MemoryUsage() const;

 private:
  struct Slot {
    uint32_t hash;  // The low 32 bits of the name's hash.
    uint32_t id;    // One past the id; 0: empty.
  };
  struct IdLess {
    using is_transparent = void;
    const NameSource* source;
    bool operator()(uint32_t a, uint32_t b) const {
      return source->NameOf(a) < source->NameOf(b);
    }
    bool operator()(uint32_t a, std::string_view b) const {
      return source->NameOf(a) < b;
    }
    bool operator()(std::string_view a, uint32_t b) const {
      return a < source->NameOf(b);
    }
  };
  using OrderedIds = std::set<uint32_t, IdLess>;

  uint32_t HashOf(const HashedName& name) const;
  std::optional<uint32_t> FindHashed(std::string_view name, uint32_t hash) const;
  bool InsertHashed(uint32_t id, uint32_t hash);
  // InsertAll's part `part` of `parts`: the ids of `items` whose place lies
  // in it go there; those whose run would leave it go to `*deferred` while
  // it has room. False when a run grew past kMaxRun or `*deferred` is full.
  bool FillPart(const HashedId* items, std::size_t count, std::size_t part,
                std::size_t parts, std::vector<HashedId>* deferred,
                std::size_t* added, std::size_t* refused);
  // Moves every id into `count` slots (a power of two, at least twice the
  // ids); throws std::bad_alloc leaving the table as it was.
  void Resize(std::size_t count);
  void MoveToOrdered();

  const NameSource* source_;
  MemberNameHash hash_;
  std::vector<Slot> slots_;  // A power of two in number, or none.
  std::unique_ptr<OrderedIds> ordered_;
  std::size_t count_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_MEMBER_NAME_TABLE_H_
