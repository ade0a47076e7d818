#include "biz/member_name_filter.h"

#include <functional>
#include <new>

namespace tolvane {
namespace {

// Ten bits and four probes per name keep false answers near one in a
// hundred, at under two bytes per member.
constexpr std::size_t kBitsPerName = 10;
constexpr std::size_t kProbes = 4;
constexpr std::size_t kWordBits = 64;

std::size_t Hash(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

// The second hash of double hashing, taken from the first; odd, so that the
// probes of one name never coincide.
std::size_t Step(std::size_t hash) {
  constexpr unsigned kHalf = sizeof(std::size_t) * 4;
  return ((hash >> kHalf) | (hash << kHalf)) | 1;
}

}  // namespace

void MemberNameFilter::Build(const std::map<std::string, TarEntry>& index) {
  Clear();
  if (index.empty()) return;
  std::size_t bits = kWordBits;
  while (bits < index.size() * kBitsPerName) bits *= 2;
  try {
    words_.assign(bits / kWordBits, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  bitMask_ = bits - 1;
  for (const auto& member : index) {
    const std::size_t hash = Hash(member.first);
    const std::size_t step = Step(hash);
    for (std::size_t probe = 0; probe < kProbes; ++probe) {
      const std::size_t bit = (hash + probe * step) & bitMask_;
      words_[bit / kWordBits] |= uint64_t{1} << (bit % kWordBits);
    }
  }
}

void MemberNameFilter::Clear() {
  words_.clear();
  words_.shrink_to_fit();
  bitMask_ = 0;
}

bool MemberNameFilter::MayContain(std::string_view name) const {
  if (words_.empty()) return true;
  const std::size_t hash = Hash(name);
  const std::size_t step = Step(hash);
  for (std::size_t probe = 0; probe < kProbes; ++probe) {
    const std::size_t bit = (hash + probe * step) & bitMask_;
    if ((words_[bit / kWordBits] & (uint64_t{1} << (bit % kWordBits))) == 0)
      return false;
  }
  return true;
}

}  // namespace tolvane
