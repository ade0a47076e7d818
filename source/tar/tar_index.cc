#include "tar/tar_index.h"

namespace tolvane {

TarIndex::TarIndex(MemberNameHash hash) : table_(this, hash) {}

TarIndex::~TarIndex() = default;

bool TarIndex::Add(std::string_view name, uint32_t data_offset, int32_t size,
                   uint8_t type) {
  TarEntry entry;
  entry.nameOffset = static_cast<uint32_t>(names_.size());
  entry.dataOffset = data_offset;
  entry.size = size;
  entry.nameLength = static_cast<uint8_t>(name.size());
  entry.type = type;
  const std::size_t names_before = names_.size();
  // The table names the new member through entries_, so it goes in first
  // and comes out again when the table refuses it or throws.
  names_.append(name);
  bool pushed = false;
  bool inserted = false;
  try {
    entries_.push_back(entry);
    pushed = true;
    inserted = table_.Insert(static_cast<uint32_t>(entries_.size() - 1));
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
  table_.ShrinkToFit();
}

const TarEntry* TarIndex::Find(std::string_view name) const {
  const std::optional<uint32_t> position = table_.Find(name);
  return position ? &entries_[*position] : nullptr;
}

std::string_view TarIndex::NameOf(const TarEntry& entry) const {
  return std::string_view(names_.data() + entry.nameOffset, entry.nameLength);
}

std::string_view TarIndex::NameOf(uint32_t position) const {
  return NameOf(entries_[position]);
}

std::size_t TarIndex::OverheadBytes() const {
  return entries_.capacity() * sizeof(TarEntry) + table_.MemoryUsage() +
         (names_.capacity() - names_.size());
}

}  // namespace tolvane
