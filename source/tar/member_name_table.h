// A set of 32-bit ids keyed by name, for the member look-ups of an archive
// and of a package. The names live with the caller (a NameSource); the table
// keeps only ids, hashes and links, about 16 bytes per name.
//
// Insert and Find stay fast whatever the names: chains are hashed with the
// process's seeded hash, and should one grow past a few dozen links anyway
// (names made to collide, or a hash that collides by design in a test) the
// table moves every id into an ordered set and answers in logarithmic time
// from then on.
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
  // The id of exactly `name`, if any.
  std::optional<uint32_t> Find(std::string_view name) const;
  // Forgets every id and frees the memory.
  void Clear();
  // Gives back spare capacity once no more ids come.
  void ShrinkToFit();

  std::size_t size() const { return count_; }
  // Whether the table moved to its ordered form.
  bool IsOrdered() const { return ordered_ != nullptr; }
  // Bytes held beside the names.
  std::size_t MemoryUsage() const;

 private:
  struct Node {
    uint32_t hash;
    uint32_t id;
    uint32_t next;  // One past the next node's place in nodes_; 0 ends.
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

  void Grow();
  void MoveToOrdered();

  const NameSource* source_;
  MemberNameHash hash_;
  std::vector<uint32_t> buckets_;  // One past the first node's place; 0: empty.
  std::vector<Node> nodes_;
  std::unique_ptr<OrderedIds> ordered_;
  std::size_t count_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_MEMBER_NAME_TABLE_H_
