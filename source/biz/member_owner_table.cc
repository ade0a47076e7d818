#include "biz/member_owner_table.h"

#include <algorithm>

#include "biz/tar_loader.h"

namespace tolvane {

MemberOwnerTable::MemberOwnerTable(
    const std::vector<std::shared_ptr<CTarLoader>>* loaders,
    MemberNameHash hash)
    : loaders_(loaders), table_(this, hash) {}

void MemberOwnerTable::ClaimAll(std::size_t owner) {
  const CTarLoader& loader = *(*loaders_)[owner];
  const std::size_t count = loader.MemberCount();
  // Grown geometrically: a package of many small archives must not copy
  // the claims once per archive.
  if (claims_.capacity() - claims_.size() < count)
    claims_.reserve(std::max(claims_.size() + count, 2 * claims_.capacity()));
  for (std::size_t member = 0; member < count; ++member) {
    // The claim goes in first so that the table can name it.
    claims_.push_back(Claim{static_cast<uint32_t>(owner),
                            static_cast<uint32_t>(member)});
    if (!table_.Insert(static_cast<uint32_t>(claims_.size() - 1)))
      claims_.pop_back();
  }
}

void MemberOwnerTable::Clear() {
  table_.Clear();
  claims_ = {};
}

std::size_t MemberOwnerTable::OwnerOf(const HashedName& name) const {
  const std::optional<uint32_t> id = table_.Find(name);
  return id ? claims_[*id].owner : kNone;
}

std::size_t MemberOwnerTable::OverheadBytes() const {
  return claims_.capacity() * sizeof(Claim) + table_.MemoryUsage();
}

std::string_view MemberOwnerTable::NameOf(uint32_t id) const {
  const Claim& claim = claims_[id];
  return (*loaders_)[claim.owner]->MemberNameAt(claim.member);
}

}  // namespace tolvane
