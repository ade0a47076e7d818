#include "tar/member_name_table.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "base/platform_thread.h"

namespace tolvane {
namespace {

constexpr std::size_t kMinSlots = 16;
// With a seeded hash and the table at most half full, a run of this many
// taken slots among a billion names is beyond chance; meeting one means
// the names were made to collide.
constexpr std::size_t kMaxRun = 256;
// InsertAll fills parts of the table at once from this many ids on. A part
// leaves the ids whose runs would pass its end for last, up to this many:
// a run of a table at most half full rarely reaches the next part.
constexpr std::size_t kInsertedAtOnceFrom = 16384;
constexpr std::size_t kMostDeferred = 4096;
// How many ids ahead InsertAll loads the slots they go to.
constexpr std::size_t kFillLookAhead = 32;

template <typename T>
void PrefetchSlot(const T* slot) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(slot, 1);
#else
  (void)slot;
#endif
}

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

std::size_t MemberNameTable::InsertAll(const HashedId* items, std::size_t count,
                                       int helpers) {
  Reserve(count_ + count);
  // A table with a hash of its own (a test's) hashes the names itself.
  std::vector<HashedId> rehashed;
  if (hash_ != &HashMemberName) {
    rehashed.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      rehashed.push_back({static_cast<uint32_t>(hash_(source_->NameOf(items[i].id))),
                          items[i].id});
    items = rehashed.data();
  }
  std::size_t refused = 0;
  const bool at_once =
      helpers > 0 && count >= kInsertedAtOnceFrom && count_ == 0 && !ordered_;
  if (at_once) {
    const auto parts = static_cast<std::size_t>(helpers) + 1;
    std::vector<std::vector<HashedId>> deferred(parts);
    for (std::vector<HashedId>& part : deferred) part.reserve(kMostDeferred);
    std::vector<std::size_t> added(parts, 0);
    std::vector<std::size_t> taken(parts, 0);
    std::vector<char> filled(parts, 0);
    {
      const auto fill = [&](std::size_t part) {
        filled[part] = FillPart(items, count, part, parts, &deferred[part], &added[part],
                                &taken[part]);
      };
      // Declared after `fill`, so that they are joined before it goes.
      std::vector<base::PlatformThread> threads(parts - 1);
      for (std::size_t part = 1; part < parts; ++part)
        if (!threads[part - 1].Create([&fill, part] { fill(part); })) fill(part);
      fill(0);
      // Joined here, before anything they wrote is read.
    }
    if (std::find(filled.begin(), filled.end(), 0) == filled.end()) {
      for (std::size_t part = 0; part < parts; ++part) {
        count_ += added[part];
        refused += taken[part];
      }
      // Runs that leave their part go on into the next one, as they would
      // have one by one.
      for (const std::vector<HashedId>& part : deferred)
        for (const HashedId& item : part)
          if (!InsertHashed(item.id, item.hash)) ++refused;
      return refused;
    }
    // Names made to collide (or an unlucky part): one by one, which turns
    // to the ordered form where it must.
    std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
    count_ = 0;
    refused = 0;
  }
  for (std::size_t i = 0; i < count; ++i)
    if (!InsertHashed(items[i].id, items[i].hash)) ++refused;
  return refused;
}

bool MemberNameTable::FillPart(const HashedId* items, std::size_t count,
                               std::size_t part, std::size_t parts,
                               std::vector<HashedId>* deferred, std::size_t* added,
                               std::size_t* refused) {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t begin = slots_.size() * part / parts;
  const std::size_t end = slots_.size() * (part + 1) / parts;
  // Counted here, not through the pointers: the parts' counts lie side by
  // side, and each thread writing its own would take the others' cache line.
  std::size_t in = 0;
  std::size_t known_names = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The slots the ids a little ahead go to are loaded while this one goes
    // in: the table is far larger than a core's caches.
    if (i + kFillLookAhead < count) {
      const std::size_t ahead = items[i + kFillLookAhead].hash & mask;
      if (ahead >= begin && ahead < end) PrefetchSlot(&slots_[ahead]);
    }
    const HashedId item = items[i];
    std::size_t at = item.hash & mask;
    if (at < begin || at >= end) continue;
    bool known = false;
    for (std::size_t run = 0; at < end && slots_[at].id != 0; ++run, ++at) {
      const Slot& slot = slots_[at];
      if (slot.hash == item.hash &&
          source_->NameOf(slot.id - 1) == source_->NameOf(item.id)) {
        known = true;
        break;
      }
      if (run >= kMaxRun) return false;
    }
    if (known) {
      ++known_names;
    } else if (at == end) {
      // No allocation on a helper thread: a part that overflows gives up.
      if (deferred->size() == deferred->capacity()) return false;
      deferred->push_back(item);
    } else {
      slots_[at] = Slot{item.hash, item.id + 1};
      ++in;
    }
  }
  *added = in;
  *refused = known_names;
  return true;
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
