// Which of a package's loaders serves each member name: the first, in list
// order, whose archive holds it.
//
// Answers a package's look-ups with one probe instead of asking every
// loader in turn. It keeps, per name, the loader's place and the member's
// place in that loader's index (names are read from the loaders), so the
// table must be cleared before any of those loaders is stopped. Not locked:
// the package's lock guards it with the loader list. Not movable.
#ifndef TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_
#define TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tar/member_name_hash.h"
#include "tar/member_name_table.h"

namespace tolvane {

class CTarLoader;

class MemberOwnerTable final : public NameSource {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // `loaders` is the package's list; it must outlive the table.
  explicit MemberOwnerTable(
      const std::vector<std::shared_ptr<CTarLoader>>* loaders,
      MemberNameHash hash = &HashMemberName);
  MemberOwnerTable(const MemberOwnerTable&) = delete;
  MemberOwnerTable& operator=(const MemberOwnerTable&) = delete;

  // Records loader `owner` for each of its names that no loader claimed
  // before (an earlier loader keeps its names). May throw std::bad_alloc,
  // with part of the names recorded: Clear the table then.
  void ClaimAll(std::size_t owner);
  // Forgets every name.
  void Clear();

  // The owner recorded for exactly `name`, or kNone.
  std::size_t OwnerOf(const HashedName& name) const;
  std::size_t OwnerOf(std::string_view name) const {
    return OwnerOf(HashedName(name));
  }
  // See MemberNameTable::Prefetch.
  void Prefetch(const HashedName& name) const { table_.Prefetch(name); }
  // Bytes held per table beside the names, which stay in the loaders.
  std::size_t OverheadBytes() const;

 private:
  struct Claim {
    uint32_t owner;   // Place of the loader in the list.
    uint32_t member;  // Place of the member in that loader's index.
  };

  std::string_view NameOf(uint32_t id) const override;

  const std::vector<std::shared_ptr<CTarLoader>>* loaders_;
  std::vector<Claim> claims_;
  MemberNameTable table_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_MEMBER_OWNER_TABLE_H_
