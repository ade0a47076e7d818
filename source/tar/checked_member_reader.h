// What reads a member's data for a TarArchive when every byte served must
// be checked first (a catalog's hash tree does it, sign/archive_hash_tree.h).
// The archive then serves nothing it did not get from here.
//
// Built once, then only read: any number of threads may read at once.
#ifndef TOLVANE_SOURCE_TAR_CHECKED_MEMBER_READER_H_
#define TOLVANE_SOURCE_TAR_CHECKED_MEMBER_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file.h"
#include "base/status.h"

namespace tolvane {

class CheckedMemberReader {
 public:
  virtual ~CheckedMemberReader() = default;

  // Replaces `*output` with the `size` bytes at `offset` of `archive`, the
  // data of the member at `position` in the index's order, once they are
  // checked. Fails with `*output` untouched: kCorruption when they do not
  // match (or a file holds fewer bytes than it must), kResourceExhausted
  // when memory runs out, kIOError when the system fails a read.
  virtual base::Status ReadMember(const base::File& archive, uint32_t position,
                                  uint32_t offset, uint32_t size,
                                  std::string* output) const = 0;
  // Bytes it holds in memory.
  virtual std::size_t MemoryUsage() const = 0;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_CHECKED_MEMBER_READER_H_
