#include "tar/tar_index.h"

#include <algorithm>
#include <cstring>

namespace tolvane {
namespace {

// Members added before the first are put into the table.
constexpr std::size_t kPendingAtLeast = 4096;
// How far ahead of an insert its slot is loaded.
constexpr std::size_t kInsertLookAhead = 16;
// Spare capacity up to this share of what is used is kept after the last
// member is in.
constexpr std::size_t kKeptSpareShare = 16;

}  // namespace

TarIndex::TarIndex(MemberNameHash hash) : table_(this, hash) {}

TarIndex::~TarIndex() = default;

void TarIndex::Add(const HashedName& name, uint32_t data_offset, int32_t size,
                   uint8_t type) {
  // Pending members wait in their records: at most as many as are in the
  // table, and a few thousand at first, so that a flood of one name costs
  // no more memory than that.
  if (pendingHashes_.size() >= std::max(kPendingAtLeast, table_.size()))
    InsertPending();
  const std::size_t names_before = names_.size();
  TarEntry entry;
  entry.nameOffset = static_cast<uint32_t>(names_before + kRecordHeader);
  entry.dataOffset = data_offset;
  entry.size = size;
  entry.nameLength = static_cast<uint8_t>(name.name.size());
  entry.type = type;
  const auto position = static_cast<uint32_t>(entries_.size());
  char header[kRecordHeader];
  std::memcpy(header, &position, sizeof(position));
  header[4] = static_cast<char>(entry.nameLength);
  try {
    names_.insert(names_.end(), header, header + kRecordHeader);
    names_.insert(names_.end(), name.name.begin(), name.name.end());
    entries_.push_back(entry);
    pendingHashes_.push_back(name.hash);
  } catch (...) {
    if (entries_.size() > position) entries_.pop_back();
    names_.resize(names_before);
    throw;
  }
}

void TarIndex::Reserve(std::size_t members, std::size_t name_bytes) {
  // Each reserve is made aside by the container, so a throw leaves its
  // content as it was.
  entries_.reserve(members);
  names_.reserve(name_bytes + members * kRecordHeader);
}

void TarIndex::ReserveAll(std::size_t members, std::size_t name_bytes) {
  Reserve(members, name_bytes);
  table_.Reserve(members);
}

void TarIndex::PrepareBulk(std::size_t members, std::size_t name_bytes) {
  PrepareBulkEntries(members);
  PrepareBulkNames(members, name_bytes);
  PrepareBulkTable(members);
}

void TarIndex::PrepareBulkEntries(std::size_t members) { entries_.resize(members); }

void TarIndex::PrepareBulkNames(std::size_t members, std::size_t name_bytes) {
  names_.resize(name_bytes + members * kRecordHeader);
  bulkIds_.reset(new MemberNameTable::HashedId[members]);
}

void TarIndex::PrepareBulkTable(std::size_t members) { table_.Reserve(members); }

void TarIndex::PlaceBulk(std::size_t position, std::size_t record,
                         std::string_view name, uint64_t hash, uint32_t data_offset,
                         int32_t size, uint8_t type) {
  bulkIds_[position] = {static_cast<uint32_t>(hash), static_cast<uint32_t>(record)};
  TarEntry& entry = entries_[position];
  entry.nameOffset = static_cast<uint32_t>(record + kRecordHeader);
  entry.dataOffset = data_offset;
  entry.size = size;
  entry.nameLength = static_cast<uint8_t>(name.size());
  entry.type = type;
  const auto place = static_cast<uint32_t>(position);
  char* const at = &names_[record];
  std::memcpy(at, &place, sizeof(place));
  at[4] = static_cast<char>(entry.nameLength);
  std::memcpy(at + kRecordHeader, name.data(), name.size());
}

std::size_t TarIndex::CompleteBulk(int helpers) {
  const std::size_t taken = table_.InsertAll(bulkIds_.get(), entries_.size(), helpers);
  bulkIds_.reset();
  return taken;
}

void TarIndex::Complete() {
  InsertPending();
  // A reserve that came out a little large is kept: shrinking copies it all.
  const auto too_large = [](std::size_t capacity, std::size_t size) {
    return capacity - size > size / kKeptSpareShare;
  };
  if (too_large(names_.capacity(), names_.size())) names_.shrink_to_fit();
  if (too_large(entries_.capacity(), entries_.size())) entries_.shrink_to_fit();
  if (pendingHashes_.capacity() != 0) std::vector<uint64_t>().swap(pendingHashes_);
}

void TarIndex::InsertPending() {
  const std::size_t count = pendingHashes_.size();
  if (count == 0) return;
  table_.Reserve(table_.size() + count);
  const std::size_t first = entries_.size() - count;
  // Records move down over those dropped; `kept` entries and the record
  // bytes up to `end` are in the table.
  std::size_t kept = first;
  std::size_t end = entries_[first].nameOffset - kRecordHeader;
  const auto hashed = [this](const TarEntry& entry, uint64_t hash) {
    return HashedName(NameOf(entry), hash);
  };
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kInsertLookAhead < count) {
        table_.Prefetch(hashed(entries_[first + i + kInsertLookAhead],
                               pendingHashes_[i + kInsertLookAhead]));
      }
      TarEntry entry = entries_[first + i];
      const std::size_t record = entry.nameOffset - kRecordHeader;
      const std::size_t record_size = kRecordHeader + entry.nameLength;
      if (record != end) {
        std::memmove(&names_[end], &names_[record], record_size);
        const auto position = static_cast<uint32_t>(kept);
        std::memcpy(&names_[end], &position, sizeof(position));
        entry.nameOffset = static_cast<uint32_t>(end + kRecordHeader);
      }
      // A later member of a name met before is not indexed.
      if (!table_.Insert(static_cast<uint32_t>(end),
                         hashed(entry, pendingHashes_[i])))
        continue;
      entries_[kept++] = entry;
      end += record_size;
    }
  } catch (...) {
    // What is not in the table goes.
    names_.resize(end);
    entries_.resize(kept);
    pendingHashes_.clear();
    throw;
  }
  names_.resize(end);
  entries_.resize(kept);
  pendingHashes_.clear();
}

const TarEntry* TarIndex::Find(std::string_view name) const {
  const std::optional<uint32_t> record = table_.Find(name);
  return record ? &entries_[PositionOf(*record)] : nullptr;
}

const TarEntry* TarIndex::Find(const HashedName& name) const {
  const std::optional<uint32_t> record = table_.Find(name);
  return record ? &entries_[PositionOf(*record)] : nullptr;
}

bool TarIndex::Contains(std::string_view name) const {
  return table_.Find(name).has_value();
}

bool TarIndex::Contains(const HashedName& name) const {
  return table_.Find(name).has_value();
}

std::string_view TarIndex::NameOf(const TarEntry& entry) const {
  return std::string_view(names_.data() + entry.nameOffset, entry.nameLength);
}

std::string_view TarIndex::NameAt(std::size_t position) const {
  return NameOf(entries_[position]);
}

std::string_view TarIndex::NameOf(uint32_t record) const {
  const char* at = names_.data() + record;
  return std::string_view(at + kRecordHeader, static_cast<uint8_t>(at[4]));
}

uint32_t TarIndex::PositionOf(uint32_t record) const {
  uint32_t position;
  std::memcpy(&position, names_.data() + record, sizeof(position));
  return position;
}

std::size_t TarIndex::OverheadBytes() const {
  return entries_.capacity() * sizeof(TarEntry) + table_.MemoryUsage() +
         entries_.size() * kRecordHeader + (names_.capacity() - names_.size());
}

std::size_t TarIndex::MemoryUsage() const {
  return entries_.capacity() * sizeof(TarEntry) + table_.MemoryUsage() +
         names_.capacity();
}

}  // namespace tolvane
