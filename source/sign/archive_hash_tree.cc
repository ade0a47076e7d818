/*
 * Reads members of an archive and checks them against a SHA-256 tree: leaf hashes over chunks,
 * group hashes over runs of leaves, and a root over the groups. Load checks the group hashes
 * against the root and keeps them in memory. A read then fetches the leaf hashes it needs from the
 * catalog file, checks them by whole groups, and compares each chunk it touches with its leaf.
 * Under Trust::kOnceVerified, atomic bitmaps record the groups and whole members that passed, and
 * later reads skip hashing those.
 */
#include "sign/archive_hash_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/digest.h"
#include "sign/catalog_format.h"
#include "sign/hash_tree.h"

namespace tolvane {
namespace {

using base::Status;

// Chunks up to this size are read straight into the bytes served; larger
// ones go through a page-aligned buffer of this size, which reads far faster
// than the odd place where a large string's bytes start, and stays in the
// cache between the read and the hash.
constexpr std::size_t kPieceLength = std::size_t{64} << 10;
constexpr std::align_val_t kPieceAlignment{4096};

// Memory from an aligned new[] must be freed with the same alignment, which the default deleter
// would not pass.
struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kPieceAlignment); }
};
using AlignedBuffer = std::unique_ptr<unsigned char[], AlignedDelete>;

Status Corrupt(std::string what) {
  return Status::Error(Status::Code::kCorruption, std::move(what));
}

std::string Span(uint64_t from, uint64_t to) {
  return "bytes " + std::to_string(from) + " to " + std::to_string(to);
}

// Reads exactly `size` bytes at `offset`; `what` names them for a file that
// holds fewer.
Status ReadExactly(const base::File& file, int64_t offset, void* data,
                   std::size_t size, const char* what) {
  std::size_t got = 0;
  Status read = file.ReadAt(offset, data, size, &got);
  if (!read.ok()) return read;
  // ReadAt can succeed with fewer bytes than asked. That is reported as corruption, which keeps a
  // file that is too short apart from a failed read.
  if (got != size) return Corrupt(std::string("the file ends inside ") + what);
  return Status::OK();
}

std::unique_ptr<std::atomic<uint32_t>[]> NewMarks(std::size_t bits) {
  // Rounds up to whole words: 33 bits take two.
  const std::size_t words = (bits + 31) / 32;
  auto marks = std::make_unique<std::atomic<uint32_t>[]>(words);
  for (std::size_t i = 0; i < words; ++i) marks[i].store(0, std::memory_order_relaxed);
  return marks;
}

bool SameHash(const unsigned char* a, const unsigned char* b) {
  return std::memcmp(a, b, kTreeHashLength) == 0;
}

// A borrowed view, good only while the string lives and is not changed.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

ArchiveHashTree::ArchiveHashTree(std::shared_ptr<const base::File> catalog,
                                 uint32_t chunk_size, int64_t leaves_offset,
                                 std::string groups,
                                 std::vector<uint32_t> first_leaves, Trust trust)
    : catalog_(std::move(catalog)),
      chunkSize_(chunk_size),
      leavesOffset_(leaves_offset),
      groups_(std::move(groups)),
      firstLeaves_(std::move(first_leaves)) {
  // Otherwise both arrays stay null: IsMarked then answers false and Mark does nothing, so each
  // read checks everything again. The sizes come from the fields because the parameters have been
  // moved from.
  if (trust == Trust::kOnceVerified) {
    verifiedGroups_ = NewMarks(groups_.size() / kTreeHashLength);
    verifiedMembers_ = NewMarks(MemberCount());
  }
}

ArchiveHashTree::~ArchiveHashTree() = default;

Status ArchiveHashTree::Load(std::shared_ptr<const base::File> catalog,
                             uint32_t chunk_size, CatalogFile* file, Trust trust,
                             std::unique_ptr<ArchiveHashTree>* tree) {
  // Done first, so that any failure leaves the caller with a null tree.
  tree->reset();
  if (!file->isArchive || file->firstLeaves.empty())
    return Status::Error(Status::Code::kInvalidArgument,
                         file->name + " is not an archive of the catalog");
  std::string groups(std::size_t{file->GroupCount()} * kTreeHashLength, '\0');
  Status status = ReadExactly(*catalog, file->groupsOffset, &groups[0], groups.size(),
                              "the group hashes");
  if (!status.ok()) return status;
  base::Digester digester(base::DigestAlgorithm::kSHA256);
  unsigned char root[kTreeHashLength];
  if (!HashRoot(&digester, Bytes(groups), file->GroupCount(), root))
    return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
  // The length goes first because SameHash reads kTreeHashLength bytes from both sides whatever
  // they hold.
  if (file->digest.size() != kTreeHashLength ||
      !SameHash(root, Bytes(file->digest)))
    return Corrupt("the group hashes of " + file->name +
                   " do not match its root (the catalog changed since it was signed)");
  tree->reset(new ArchiveHashTree(std::move(catalog), chunk_size, file->leavesOffset,
                                  std::move(groups), std::move(file->firstLeaves),
                                  trust));
  // A moved-from vector has no promised contents. Clearing it makes a second Load with the same
  // entry fail at the check for empty `firstLeaves`.
  file->firstLeaves.clear();
  return Status::OK();
}

bool ArchiveHashTree::IsMarked(const std::unique_ptr<std::atomic<uint32_t>[]>& marks,
                               uint32_t bit) {
  // Bit 37 is bit 5 of word 1. The acquire pairs with the release in Mark.
  return marks &&
         (marks[bit / 32].load(std::memory_order_acquire) & (uint32_t{1} << (bit % 32))) != 0;
}

void ArchiveHashTree::Mark(const std::unique_ptr<std::atomic<uint32_t>[]>& marks,
                           uint32_t bit) {
  // An atomic OR, so threads that mark different bits of one word do not lose each other's marks.
  // Marking a bit twice changes nothing.
  if (marks) marks[bit / 32].fetch_or(uint32_t{1} << (bit % 32), std::memory_order_release);
}

std::size_t ArchiveHashTree::MemoryUsage() const {
  // The two arrays are made together, so testing one answers for both.
  const std::size_t mark_words =
      verifiedGroups_ ? (groups_.size() / kTreeHashLength + 31) / 32 + (MemberCount() + 31) / 32
                      : 0;
  return groups_.capacity() + firstLeaves_.capacity() * sizeof(uint32_t) +
         mark_words * sizeof(uint32_t);
}

Status ArchiveHashTree::ReadMember(const base::File& archive, uint32_t position,
                                   uint32_t offset, uint32_t size,
                                   std::string* output) const {
  return ReadMemberRange(archive, position, offset, size, 0, size, output);
}

Status ArchiveHashTree::ReadMemberRange(const base::File& archive, uint32_t position,
                                        uint32_t offset, uint32_t size, uint32_t from,
                                        uint32_t length, std::string* output) const {
  // The position is tested first because it indexes firstLeaves_. Neighbouring entries there bound
  // a member's leaves, so their difference must equal the leaf count that `size` implies. The sum
  // is taken in 64 bits: in 32, a `from` of 0xFFFFFFFF plus a length of 2 would wrap to 1 and
  // pass.
  if (position >= MemberCount() ||
      firstLeaves_[position + 1] - firstLeaves_[position] != LeafCountOf(size, chunkSize_) ||
      uint64_t{from} + length > size)
    return Status::Error(Status::Code::kInvalidArgument,
                         "the member or range asked for is not the tree's");
  // ReadChunks needs at least one byte: its `from + length - 1` would wrap around if both were
  // zero.
  if (length == 0) {
    output->clear();
    return Status::OK();
  }
  // A member may take up to 2 GiB: memory for it can run out.
  try {
    return ReadVerified(archive, position, offset, size, from, length, output);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Status::Error(Status::Code::kResourceExhausted,
                       "out of memory for " + std::to_string(length) + " bytes");
}

Status ArchiveHashTree::ReadVerified(const base::File& archive, uint32_t position,
                                     uint32_t offset, uint32_t size, uint32_t from,
                                     uint32_t length, std::string* output) const {
  // Only whole reads use or set a member's mark. A partial read checks just the chunks it touches,
  // which says nothing about the others.
  const bool whole = from == 0 && length == size;
  if (whole && IsMarked(verifiedMembers_, position)) {
    // Checked before, in a file nobody can have written to since.
    std::string bytes(size, '\0');
    Status read = ReadExactly(archive, offset, &bytes[0], size, "the member");
    if (read.ok()) *output = std::move(bytes);
    return read;
  }
  // Filled aside, so `*output` keeps its old contents when a read or a check fails.
  std::string bytes;
  Status status = ReadChunks(archive, position, offset, size, from, length, &bytes);
  if (!status.ok()) return status;
  if (whole) Mark(verifiedMembers_, position);
  *output = std::move(bytes);
  return Status::OK();
}

Status ArchiveHashTree::ReadChunks(const base::File& archive, uint32_t position,
                                   uint32_t offset, uint32_t size, uint32_t from,
                                   uint32_t length, std::string* output) const {
  // With chunks of 65536 bytes, 50000 bytes from 100000 touch chunks 1 and 2, as 100000 / 65536 is
  // 1 and 149999 / 65536 is 2.
  const uint32_t first_chunk = from / chunkSize_;
  const uint32_t last_chunk = (from + length - 1) / chunkSize_;
  base::Digester digester(base::DigestAlgorithm::kSHA256);
  std::string leaves;
  std::size_t leaves_at = 0;
  Status status = ReadLeafHashes(firstLeaves_[position] + first_chunk,
                                 last_chunk - first_chunk + 1, &digester, &leaves, &leaves_at);
  if (!status.ok()) return status;
  // `leaves` starts at a group boundary, often before the first leaf wanted; `leaves_at` skips to
  // it. The pointer holds because `leaves` is not changed again.
  const unsigned char* hashes = Bytes(leaves) + leaves_at;
  unsigned char hash[kTreeHashLength];
  const auto mismatch = [&](uint64_t start, uint64_t end) {
    return Corrupt(Span(start, end) +
                   " of the member do not match the catalog (the archive changed "
                   "since it was signed)");
  };

  // A member of one small chunk read whole: straight into the bytes served.
  if (first_chunk == last_chunk && size <= kPieceLength && from == 0 && length == size) {
    std::string bytes(size, '\0');
    status = ReadExactly(archive, offset, &bytes[0], size, "the member");
    if (!status.ok()) return status;
    if (!HashLeaf(&digester, bytes.data(), size, hash))
      return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
    // Relaxed, as the counter is a tally that orders no other memory.
    if (counts_ != nullptr) counts_->chunks.fetch_add(1, std::memory_order_relaxed);
    if (!SameHash(hash, hashes)) return mismatch(0, size);
    *output = std::move(bytes);
    return Status::OK();
  }

  // Failure here gives a null pointer and its own message; the strings still throw, and
  // ReadMemberRange catches that.
  const AlignedBuffer piece(new (kPieceAlignment, std::nothrow) unsigned char[kPieceLength]);
  if (!piece)
    return Status::Error(Status::Code::kResourceExhausted, "out of memory for a read buffer");
  std::string bytes;
  bytes.reserve(length);
  const uint64_t wanted_end = uint64_t{from} + length;
  for (uint32_t chunk = first_chunk; chunk <= last_chunk; ++chunk) {
    const uint64_t start = uint64_t{chunk} * chunkSize_;
    // The last chunk ends with the member: at 150000 bytes and chunks of 65536, chunk 2 runs from
    // 131072 to 150000.
    const uint64_t end = std::min<uint64_t>(start + chunkSize_, size);
    // A leaf hash covers its whole chunk, so the chunk is read and hashed in full even when a few
    // bytes of it are wanted.
    StartLeaf(&digester);
    for (uint64_t at = start; at < end;) {
      const auto n = static_cast<std::size_t>(std::min<uint64_t>(kPieceLength, end - at));
      status = ReadExactly(archive, static_cast<int64_t>(offset + at), piece.get(), n,
                           "the member");
      if (!status.ok()) return status;
      // What is hashed and what is kept come from the same buffer, so a change to the archive
      // between two reads cannot separate them.
      digester.Update(piece.get(), n);
      // The part of the piece that was asked for.
      const uint64_t keep_from = std::max<uint64_t>(at, from);
      // For 50000 bytes from 100000, the piece at 65536 keeps 100000 to 131072, which starts 34464
      // bytes into the buffer; the piece at 131072 keeps up to 150000.
      const uint64_t keep_to = std::min<uint64_t>(at + n, wanted_end);
      // A piece wholly outside the range is hashed but not kept. Without this test the unsigned
      // difference could wrap.
      if (keep_from < keep_to)
        bytes.append(reinterpret_cast<const char*>(piece.get() + (keep_from - at)),
                     static_cast<std::size_t>(keep_to - keep_from));
      at += n;
    }
    if (!digester.FinishInto(hash))
      return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
    if (counts_ != nullptr) counts_->chunks.fetch_add(1, std::memory_order_relaxed);
    // `hashes` begins at the first chunk read, hence the relative index. A mismatch also drops the
    // chunks that matched before it, as `*output` is set only after the loop.
    if (!SameHash(hash, hashes + std::size_t{chunk - first_chunk} * kTreeHashLength))
      return mismatch(start, end);
  }
  *output = std::move(bytes);
  return Status::OK();
}

Status ArchiveHashTree::ReadLeafHashes(uint32_t first, uint32_t count,
                                       base::Digester* digester, std::string* leaves,
                                       std::size_t* at) const {
  // The last entry is the archive's total number of leaves.
  const uint64_t leaf_count = firstLeaves_.back();
  const uint64_t first_group = first / kLeavesPerGroup;
  // `count` must be at least 1. If a group held 4 leaves and the archive 10, leaves 5 to 8 would
  // need groups 1 and 2, so leaves 4 to 9 would be read and `*at` would skip one hash.
  const uint64_t last_group = (uint64_t{first} + count - 1) / kLeavesPerGroup;
  // Whole groups, so that each can be checked against its hash.
  const uint64_t begin = first_group * kLeavesPerGroup;
  const uint64_t end = std::min<uint64_t>((last_group + 1) * kLeavesPerGroup, leaf_count);
  leaves->assign(static_cast<std::size_t>(end - begin) * kTreeHashLength, '\0');
  Status status = ReadExactly(*catalog_,
                              leavesOffset_ + static_cast<int64_t>(begin * kTreeHashLength),
                              &(*leaves)[0], leaves->size(), "the leaf hashes");
  if (!status.ok()) return status;
  unsigned char hash[kTreeHashLength];
  for (uint64_t group = first_group; group <= last_group; ++group) {
    const auto bit = static_cast<uint32_t>(group);
    // The leaves were read anew, but a marked group is not hashed again; this relies on the
    // catalog file staying unchanged since the mark was set.
    if (IsMarked(verifiedGroups_, bit)) continue;
    const uint64_t group_first = group * kLeavesPerGroup;
    const std::size_t in_group =
        static_cast<std::size_t>(std::min<uint64_t>(kLeavesPerGroup, leaf_count - group_first));
    if (!HashGroup(digester, Bytes(*leaves) + (group_first - begin) * kTreeHashLength,
                   in_group, hash))
      return Status::Error(Status::Code::kIOError, "SHA-256 is not available");
    if (counts_ != nullptr) counts_->groups.fetch_add(1, std::memory_order_relaxed);
    // Load checked groups_ against the root, so a match here ties these leaves to the root as
    // well.
    if (!SameHash(hash, Bytes(groups_) + group * kTreeHashLength))
      return Corrupt("the catalog's leaf hashes of group " + std::to_string(group) +
                     " do not match (the catalog changed since it was loaded)");
    // Set only after the comparison, so a group that failed is checked again by the next read.
    Mark(verifiedGroups_, bit);
  }
  *at = static_cast<std::size_t>(first - begin) * kTreeHashLength;
  return Status::OK();
}

}  // namespace tolvane
