#include "biz/member_owner_table.h"

#include <utility>

#include "biz/member_hashing.h"

namespace tolvane {
namespace {

constexpr std::size_t kMinSlots = 16;

}  // namespace

void MemberOwnerTable::Reserve(std::size_t more) {
  const std::size_t count =
      SlotCountFor(used_ + more, slots_.empty() ? kMinSlots : slots_.size());
  if (count != slots_.size()) Rehash(count);
}

void MemberOwnerTable::Claim(const std::string* name, std::size_t owner) {
  Reserve(1);
  const std::size_t hash = HashMemberName(*name);
  Slot& slot = slots_[Locate(*name, hash)];
  if (slot.name != nullptr) return;  // Claimed by an earlier owner.
  slot.name = name;
  slot.hash = static_cast<uint32_t>(hash);
  slot.owner = static_cast<uint32_t>(owner);
  ++used_;
}

void MemberOwnerTable::Clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

std::size_t MemberOwnerTable::OwnerOf(std::string_view name) const {
  if (slots_.empty()) return kNone;
  const Slot& slot = slots_[Locate(name, HashMemberName(name))];
  return slot.name == nullptr ? kNone : slot.owner;
}

std::size_t MemberOwnerTable::Locate(std::string_view name,
                                     std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto short_hash = static_cast<uint32_t>(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.name == nullptr) return at;
    if (slot.hash == short_hash && *slot.name == name) return at;
  }
}

void MemberOwnerTable::Rehash(std::size_t count) {
  // Allocated before anything changes, so a failure leaves the table whole.
  std::vector<Slot> rebuilt(count);
  const std::size_t mask = count - 1;
  for (const Slot& slot : slots_) {
    if (slot.name == nullptr) continue;
    // The low bits of the full hash are the stored ones: mask < 2^32 here.
    std::size_t at = slot.hash & mask;
    while (rebuilt[at].name != nullptr) at = (at + 1) & mask;
    rebuilt[at] = slot;
  }
  slots_ = std::move(rebuilt);
}

}  // namespace tolvane
