#include "tar/member_name_table.h"

#include <limits>
#include <new>
#include <utility>

namespace tolvane {
namespace {

constexpr std::size_t kMinSlots = 16;
// With a seeded hash and the table at most half full, a run of this many
// taken slots among a billion names is beyond chance; meeting one means
// the names were made to collide.
constexpr std::size_t kMaxRun = 256;

}  // namespace

MemberNameTable::MemberNameTable(const NameSource* source, MemberNameHash hash)
    : source_(source), hash_(hash) {}

MemberNameTable::~MemberNameTable() = default;
MemberNameTable::MemberNameTable(MemberNameTable&&) noexcept = default;
MemberNameTable& MemberNameTable::operator=(MemberNameTable&&) noexcept =
    default;

bool MemberNameTable::Insert(uint32_t id) {
  return InsertHashed(id, static_cast<uint32_t>(hash_(source_->NameOf(id))));
}

bool MemberNameTable::Insert(uint32_t id, const HashedName& name) {
  return InsertHashed(id, HashOf(name));
}

bool MemberNameTable::InsertHashed(uint32_t id, uint32_t hash) {
  const std::string_view name = source_->NameOf(id);
  if (ordered_) {
    const bool added = ordered_->insert(id).second;
    if (added) ++count_;
    return added;
  }
  if ((count_ + 1) * 2 > slots_.size())
    Resize(slots_.empty() ? kMinSlots : slots_.size() * 2);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  for (std::size_t run = 0; slots_[at].id != 0; ++run, at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.hash == hash && source_->NameOf(slot.id - 1) == name) return false;
    if (run >= kMaxRun) {
      MoveToOrdered();
      return Insert(id);
    }
  }
  slots_[at] = Slot{hash, id + 1};
  ++count_;
  return true;
}

std::optional<uint32_t> MemberNameTable::Find(std::string_view name) const {
  if (ordered_) return FindHashed(name, 0);
  return FindHashed(name, static_cast<uint32_t>(hash_(name)));
}

std::optional<uint32_t> MemberNameTable::Find(const HashedName& name) const {
  return FindHashed(name.name, HashOf(name));
}

void MemberNameTable::Prefetch(const HashedName& name) const {
  if (ordered_ || slots_.empty()) return;
  const Slot* slot = &slots_[HashOf(name) & (slots_.size() - 1)];
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(slot);
#else
  (void)slot;
#endif
}

uint32_t MemberNameTable::HashOf(const HashedName& name) const {
  return static_cast<uint32_t>(hash_ == &HashMemberName ? name.hash
                                                        : hash_(name.name));
}

std::optional<uint32_t> MemberNameTable::FindHashed(std::string_view name,
                                                    uint32_t hash) const {
  if (ordered_) {
    const auto it = ordered_->find(name);
    if (it == ordered_->end()) return std::nullopt;
    return *it;
  }
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask; slots_[at].id != 0; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.hash == hash && source_->NameOf(slot.id - 1) == name)
      return slot.id - 1;
  }
  return std::nullopt;
}

void MemberNameTable::Clear() {
  slots_ = {};
  ordered_.reset();
  count_ = 0;
}

std::size_t MemberNameTable::MemoryUsage() const {
  std::size_t bytes = slots_.capacity() * sizeof(Slot);
  // A red-black node holds three links and a colour beside the id.
  if (ordered_) bytes += ordered_->size() * (4 * sizeof(void*) + sizeof(uint32_t));
  return bytes;
}

void MemberNameTable::Reserve(std::size_t count) {
  if (ordered_) return;
  if (count > std::numeric_limits<std::size_t>::max() / 4) throw std::bad_alloc();
  std::size_t slots = kMinSlots;
  while (slots / 2 < count) slots *= 2;
  if (slots > slots_.size()) Resize(slots);
}

void MemberNameTable::Resize(std::size_t count) {
  // Built aside and swapped in, so that running out of memory leaves the
  // table as it was.
  std::vector<Slot> slots(count, Slot{0, 0});
  const std::size_t mask = count - 1;
  for (const Slot& slot : slots_) {
    if (slot.id == 0) continue;
    std::size_t at = slot.hash & mask;
    while (slots[at].id != 0) at = (at + 1) & mask;
    slots[at] = slot;
  }
  slots_ = std::move(slots);
}

void MemberNameTable::MoveToOrdered() {
  auto ordered = std::make_unique<OrderedIds>(IdLess{source_});
  for (const Slot& slot : slots_) {
    if (slot.id != 0) ordered->insert(slot.id - 1);
  }
  ordered_ = std::move(ordered);
  slots_ = {};
}

}  // namespace tolvane
