// What a loaded catalog package keeps of one archive's hash tree, and the
// read of a member that checks every byte it serves against it.
//
// In memory: the group hashes (32 bytes per 16 leaves: at most a quarter of
// a percent of the archive, since a member with data takes a header block
// and a data block of it) and each member's first leaf number (4 bytes).
// The leaf hashes stay in the catalog file and are read with each member,
// checked against the group hashes held here; the member's chunks are then
// checked against the leaf hashes. So a writer who changes the archive or
// the catalog in place after Load makes the reads of what changed fail,
// never serves other bytes, and leaves every other member readable.
//
// With Trust::kOnceVerified (for files opened so that no one may write to
// them while they are open: Windows' deny-writers sharing), a group of leaf
// hashes or a member checked once is not hashed again; reading every member
// once then hashes each chunk and each group at most once.
//
// Built once, then only read: any number of threads may read at once.
#ifndef TOLVANE_SOURCE_SIGN_ARCHIVE_HASH_TREE_H_
#define TOLVANE_SOURCE_SIGN_ARCHIVE_HASH_TREE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/file.h"
#include "base/status.h"
#include "sign/catalog.h"
#include "tar/checked_member_reader.h"

namespace tolvane {

class ArchiveHashTree final : public CheckedMemberReader {
 public:
  enum class Trust {
    kEveryRead,     // Every read checks everything it reads.
    kOnceVerified,  // Files nobody can write to while they are open.
  };

  // Reads `file`'s group hashes from `catalog` (the catalog's own open file,
  // which the tree keeps for the leaf hashes) and checks them against the
  // archive's root; takes over `file->firstLeaves`. Fails when the catalog
  // holds other bytes there, or fewer.
  static base::Status Load(std::shared_ptr<const base::File> catalog,
                           uint32_t chunk_size, CatalogFile* file, Trust trust,
                           std::unique_ptr<ArchiveHashTree>* tree);
  ~ArchiveHashTree() override;
  ArchiveHashTree(const ArchiveHashTree&) = delete;
  ArchiveHashTree& operator=(const ArchiveHashTree&) = delete;

  // Replaces `*output` with the `size` bytes at `offset` of `archive`: the
  // data of the member at `position` in catalog order, as the catalog gives
  // it. Fails, with `*output` untouched, when a chunk does not match its
  // leaf hash, the leaf hashes read do not match their group, a file holds
  // fewer bytes than it must, or a read fails.
  base::Status ReadMember(const base::File& archive, uint32_t position,
                          uint32_t offset, uint32_t size,
                          std::string* output) const override;
  // The same for bytes [from, from + length) of that member's data: only
  // the chunks that hold them are read and checked.
  base::Status ReadMemberRange(const base::File& archive, uint32_t position,
                               uint32_t offset, uint32_t size, uint32_t from,
                               uint32_t length, std::string* output) const;

  std::size_t MemberCount() const { return firstLeaves_.size() - 1; }
  // Bytes held: group hashes, first leaves and, when trusting, the marks.
  std::size_t MemoryUsage() const override;

  // What tests count: the chunks and the groups of leaf hashes hashed.
  struct HashCounts {
    std::atomic<uint64_t> chunks{0};
    std::atomic<uint64_t> groups{0};
  };
  // Tests have every hash of a chunk or a group counted in `*counts` (null:
  // none), which must outlive the tree. Set before the tree is read.
  void SetHashCountsForTesting(HashCounts* counts) { counts_ = counts; }

 private:
  ArchiveHashTree(std::shared_ptr<const base::File> catalog, uint32_t chunk_size,
                  int64_t leaves_offset, std::string groups,
                  std::vector<uint32_t> first_leaves, Trust trust);

  // ReadMemberRange for a range of one byte or more, which may throw
  // std::bad_alloc.
  base::Status ReadVerified(const base::File& archive, uint32_t position,
                            uint32_t offset, uint32_t size, uint32_t from,
                            uint32_t length, std::string* output) const;
  // Reads the leaf hashes [first, first + count) from the catalog, in
  // whole groups, into `*leaves`, checking each group they touch with
  // `digester`; the first of them is at byte `*at` of it.
  base::Status ReadLeafHashes(uint32_t first, uint32_t count, base::Digester* digester,
                              std::string* leaves, std::size_t* at) const;
  base::Status ReadChunks(const base::File& archive, uint32_t position,
                          uint32_t offset, uint32_t size, uint32_t from,
                          uint32_t length, std::string* output) const;

  // Marks for Trust::kOnceVerified (null otherwise): one bit per group and
  // per member.
  static bool IsMarked(const std::unique_ptr<std::atomic<uint32_t>[]>& marks,
                       uint32_t bit);
  static void Mark(const std::unique_ptr<std::atomic<uint32_t>[]>& marks,
                   uint32_t bit);

  const std::shared_ptr<const base::File> catalog_;
  const uint32_t chunkSize_;
  const int64_t leavesOffset_;
  const std::string groups_;
  const std::vector<uint32_t> firstLeaves_;
  std::unique_ptr<std::atomic<uint32_t>[]> verifiedGroups_;
  std::unique_ptr<std::atomic<uint32_t>[]> verifiedMembers_;
  HashCounts* counts_ = nullptr;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_ARCHIVE_HASH_TREE_H_
