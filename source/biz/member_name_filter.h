// A compact summary of an archive's member names that rules most absent
// names out without a look-up in the archive's index.
//
// Built once from the names; MayContain is never false for a name it was
// built from, and is true for about one absent name in a hundred. An empty
// filter (default, or cleared) may contain anything. Const operations are
// safe from many threads at once.
#ifndef TOLVANE_SOURCE_BIZ_MEMBER_NAME_FILTER_H_
#define TOLVANE_SOURCE_BIZ_MEMBER_NAME_FILTER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tar/tar_entry.h"

namespace tolvane {

class MemberNameFilter {
 public:
  MemberNameFilter() = default;

  // Summarises the names of `index`. Leaves the filter empty when memory for
  // it runs out.
  void Build(const std::map<std::string, TarEntry>& index);
  // Forgets every name.
  void Clear();

  // False only for a name that Build was not given.
  bool MayContain(std::string_view name) const;

 private:
  std::vector<uint64_t> words_;
  std::size_t bitMask_ = 0;  // Number of bits minus one; a power of two.
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_MEMBER_NAME_FILTER_H_
