#include "tar/tar_index.h"

#include <cstring>

namespace tolvane {

TarIndex::TarIndex(MemberNameHash hash) : table_(this, hash) {}

TarIndex::~TarIndex() = default;

bool TarIndex::Add(std::string_view name, uint32_t data_offset, int32_t size,
                   uint8_t type) {
  const std::size_t names_before = names_.size();
  const auto record = static_cast<uint32_t>(names_before);
  const auto position = static_cast<uint32_t>(entries_.size());
  TarEntry entry;
  entry.nameOffset = static_cast<uint32_t>(names_before + kRecordHeader);
  entry.dataOffset = data_offset;
  entry.size = size;
  entry.nameLength = static_cast<uint8_t>(name.size());
  entry.type = type;
  bool pushed = false;
  bool inserted = false;
  // The table reads the new name from its record, so the record goes in
  // first and comes out again when the table refuses it or throws.
  try {
    char header[kRecordHeader];
    std::memcpy(header, &position, sizeof(position));
    header[4] = static_cast<char>(entry.nameLength);
    names_.append(header, kRecordHeader);
    names_.append(name);
    entries_.push_back(entry);
    pushed = true;
    inserted = table_.Insert(record);
  } catch (...) {
    if (pushed) entries_.pop_back();
    names_.resize(names_before);
    throw;
  }
  if (!inserted) {
    entries_.pop_back();
    names_.resize(names_before);
  }
  return inserted;
}

void TarIndex::ShrinkToFit() {
  names_.shrink_to_fit();
  entries_.shrink_to_fit();
}

const TarEntry* TarIndex::Find(std::string_view name) const {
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
