/*
 * Open addressing over pointers to the map's own nodes: Build places each member by linear
 * probing, and Find walks the same path until a name matches or a free slot ends it.
 */
#include "biz/member_lookup_table.h"

#include <new>

#include "biz/member_hashing.h"

namespace tolvane {
namespace {

constexpr std::size_t kMinSlots = 8;

}  // namespace

bool MemberLookupTable::Build(const std::map<std::string, TarEntry>& index) {
  Clear();
  // Six names fit 8 slots (24 < 24 fails); seven take 16.
  const std::size_t slot_count = SlotCountFor(index.size(), kMinSlots);
  try {
    // Both vectors get their full size here, so push_back below cannot throw outside the try.
    members_.reserve(index.size());
    slots_.assign(slot_count, Slot{});
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  slotMask_ = slot_count - 1;
  for (const auto& member : index) {
    const std::size_t hash = HashMemberName(member.first);
    std::size_t at = hash & slotMask_;
    while (slots_[at].position != 0) at = (at + 1) & slotMask_;
    members_.push_back(&member);
    slots_[at].hash = static_cast<uint32_t>(hash);
    slots_[at].position = static_cast<uint32_t>(members_.size());
  }
  built_ = true;
  return true;
}

void MemberLookupTable::Clear() {
  members_.clear();
  members_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  slotMask_ = 0;
  built_ = false;
}

const TarEntry* MemberLookupTable::Find(std::string_view name) const {
  // With no slots, even index 0 is out of range.
  if (slots_.empty()) return nullptr;
  const std::size_t hash = HashMemberName(name);
  const auto short_hash = static_cast<uint32_t>(hash);
  // Ends because at least a quarter of the slots stay free.
  for (std::size_t at = hash & slotMask_;; at = (at + 1) & slotMask_) {
    const Slot& slot = slots_[at];
    if (slot.position == 0) return nullptr;
    if (slot.hash != short_hash) continue;
    const Member* member = members_[slot.position - 1];
    // Different names can share 32 hash bits, so the name decides.
    if (member->first == name) return &member->second;
  }
}

}  // namespace tolvane
