// Which of a package's loaders serves each member name: the first, in list
// order, whose archive holds it.
//
// Answers a package's look-ups with one probe instead of asking every
// loader in turn. Names are views into the loaders' indexes, so the table
// must be cleared before any of those loaders is stopped. Not locked: the
// package's lock guards it with the loader list.
#ifndef TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_
#define TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class MemberOwnerTable {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  MemberOwnerTable() = default;

  // Makes room for `more` further names at once, so that claiming them
  // grows the table at most once. May throw std::bad_alloc, leaving the
  // table as it was.
  void Reserve(std::size_t more);
  // Records `owner` for `*name` unless some owner is recorded for it already
  // (an earlier loader keeps its names). `*name` must stay as it is while
  // the table holds it. May throw std::bad_alloc, leaving the table as it
  // was.
  void Claim(const std::string* name, std::size_t owner);
  // Forgets every name.
  void Clear();

  // The owner recorded for exactly `name`, or kNone.
  std::size_t OwnerOf(std::string_view name) const;

 private:
  struct Slot {
    const std::string* name = nullptr;  // Null: free.
    uint32_t hash = 0;                  // The name's hash, cut to 32 bits.
    uint32_t owner = 0;
  };

  // The slot holding `name`, or the free slot where it would go.
  std::size_t Locate(std::string_view name, std::size_t hash) const;
  // Rebuilds the slots with at least `count` of them.
  void Rehash(std::size_t count);

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_
