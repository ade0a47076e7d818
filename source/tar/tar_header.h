// One 512-byte tar header block: the checks it must pass and the fields the
// index takes from it; and the search of a run of blocks for those that pass
// as headers, so that blocks read ahead of a scan can be looked at on the
// thread that read them.
//
// A block passes when its checksum holds (the sum of its bytes taken
// unsigned, the checksum field counted as spaces) and its size field fits a
// signed 32-bit number. An all-zero block is the end marker and no header.
#ifndef TOLVANE_SOURCE_TAR_TAR_HEADER_H_
#define TOLVANE_SOURCE_TAR_TAR_HEADER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr int64_t kTarBlockSize = 512;

// What a header block says.
struct HeaderCheck {
  enum class Kind { kHeader, kEndMarker, kBadChecksum, kSizeTooLarge };
  Kind kind = Kind::kEndMarker;
  // For a header: the member's size, type flag and name (into the block;
  // up to the first zero byte, at most 100 bytes).
  int32_t size = 0;
  uint8_t type = 0;
  std::string_view name;
};

// Checks the block at `block` (kTarBlockSize bytes).
HeaderCheck CheckHeaderBlock(const unsigned char* block);

// Whether a member of type flag `type` is indexed under `type_mask`
// (TarArchive's masks).
bool PassesTypeFilter(uint8_t type, int32_t type_mask);

// The blocks of a run of bytes that pass as headers, in file order. Member
// data may hold blocks that pass too: which blocks are the archive's headers
// only a scan from its start can tell.
struct SiftedHeaders {
  struct Header {
    int64_t offset;  // Of the block in the file.
    int32_t size;
    uint8_t type;
    // The name, in `names`, and its HashMemberName: only for a member the
    // type filter keeps (else all 0).
    uint8_t nameLength;
    uint32_t nameAt;
    uint64_t nameHash;
  };

  // The bytes looked at: [begin, end). Only whole blocks are looked at.
  int64_t begin = 0;
  int64_t end = 0;
  std::vector<Header> headers;
  std::string names;
};

// Replaces `*out` with the blocks of the `size` bytes at `data`, which are
// those at `offset` in the file (a multiple of kTarBlockSize), that pass as
// headers; names and their hashes only for members `type_mask` indexes.
// May throw std::bad_alloc.
void SiftHeaders(int64_t offset, const unsigned char* data, std::size_t size,
                 int32_t type_mask, SiftedHeaders* out);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_HEADER_H_
