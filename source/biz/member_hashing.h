// What the member look-up tables share: the hash of a member name, and how
// many slots a table of linear probes needs.
#ifndef TOLVANE_SOURCE_BIZ_MEMBER_HASHING_H_
#define TOLVANE_SOURCE_BIZ_MEMBER_HASHING_H_

#include <cstddef>
#include <functional>
#include <string_view>

namespace tolvane {

inline std::size_t HashMemberName(std::string_view name) {
  return std::hash<std::string_view>()(name);
}

// The smallest power of two of at least `minimum` (itself a power of two)
// slots that holds `names` with at most three slots in four taken, so that
// a probe sequence stays short.
inline std::size_t SlotCountFor(std::size_t names, std::size_t minimum) {
  std::size_t slots = minimum;
  while (slots * 3 < names * 4) slots *= 2;
  return slots;
}

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_MEMBER_HASHING_H_
