/*
 * Turns a stream of member bytes into leaf hashes, then into group hashes and a root.
 * AddArchiveMembers reads the archive and drives BeginMember and Update for each member; the
 * caller then calls Finish. Misuse and hash failures set ok_ to false, which is not reported until
 * Finish, and nothing sets it back.
 */
#include "sign/hash_tree_builder.h"

#include <algorithm>
#include <memory>
#include <new>

#include "sign/catalog_format.h"
#include "sign/hash_tree.h"

namespace tolvane {
namespace {

constexpr std::size_t kReadLength = std::size_t{1} << 20;
// Reads into a buffer that starts off a page boundary run far slower.
constexpr std::align_val_t kReadAlignment{4096};

// Memory from an aligned new[] must be released with the same alignment, which the default deleter
// would not pass.
struct AlignedDelete {
  void operator()(unsigned char* p) const { ::operator delete[](p, kReadAlignment); }
};

}  // namespace

HashTreeBuilder::HashTreeBuilder(uint32_t chunk_size)
    : chunkSize_(chunk_size), digester_(base::DigestAlgorithm::kSHA256) {}

void HashTreeBuilder::BeginMember(uint64_t size) {
  if (memberLeft_ != 0) ok_ = false;
  memberLeft_ = size;
}

void HashTreeBuilder::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Chunks of no bytes would never end.
  if (chunkSize_ == 0) {
    ok_ = false;
    return;
  }
  if (size > memberLeft_) ok_ = false;
  // Surplus bytes are dropped, since memberLeft_ is unsigned and would wrap around below zero.
  size = static_cast<std::size_t>(std::min<uint64_t>(size, memberLeft_));
  while (size > 0) {
    if (chunkLeft_ == 0) {
      StartLeaf(&digester_);
      // Chunks don't span members: 10 bytes in chunks of 4 open chunks of 4, 4 and 2.
      chunkLeft_ = static_cast<uint32_t>(std::min<uint64_t>(chunkSize_, memberLeft_));
    }
    const std::size_t piece = std::min<std::size_t>(size, chunkLeft_);
    digester_.Update(bytes, piece);
    bytes += piece;
    size -= piece;
    chunkLeft_ -= static_cast<uint32_t>(piece);
    memberLeft_ -= piece;
    // Closing a chunk as soon as it is full also closes a member's short last one, so no flush is
    // needed.
    if (chunkLeft_ == 0) EndChunk();
  }
}

void HashTreeBuilder::EndChunk() {
  unsigned char hash[kTreeHashLength];
  if (!digester_.FinishInto(hash)) ok_ = false;
  leaves_.append(reinterpret_cast<const char*>(hash), sizeof hash);
}

// Appends to groups_, so call it once, after the last member.
bool HashTreeBuilder::Finish() {
  if (memberLeft_ != 0) ok_ = false;
  const auto* leaf_hashes = reinterpret_cast<const unsigned char*>(leaves_.data());
  const std::size_t leaf_count = leaves_.size() / kTreeHashLength;
  unsigned char hash[kTreeHashLength];
  for (std::size_t first = 0; ok_ && first < leaf_count; first += kLeavesPerGroup) {
    // The last group takes what remains.
    const std::size_t count = std::min(kLeavesPerGroup, leaf_count - first);
    ok_ = HashGroup(&digester_, leaf_hashes + first * kTreeHashLength, count, hash);
    groups_.append(reinterpret_cast<const char*>(hash), sizeof hash);
  }
  // With no leaves the loop doesn't run, and the root covers zero group hashes.
  ok_ = ok_ && HashRoot(&digester_, reinterpret_cast<const unsigned char*>(groups_.data()),
                        groups_.size() / kTreeHashLength, hash);
  if (!ok_) {
    leaves_.clear();
    groups_.clear();
    return false;
  }
  root_.assign(reinterpret_cast<const char*>(hash), sizeof hash);
  return true;
}

base::Status AddArchiveMembers(const base::File& archive,
                               const std::vector<CatalogMember>& members,
                               HashTreeBuilder* builder) {
  const std::unique_ptr<unsigned char[], AlignedDelete> buffer(
      new (kReadAlignment, std::nothrow) unsigned char[kReadLength]);
  if (!buffer)
    return base::Status::Error(base::Status::Code::kResourceExhausted,
                               "out of memory for a read buffer");
  for (const CatalogMember& member : members) {
    builder->BeginMember(member.size);
    for (uint64_t done = 0; done < member.size;) {
      const auto want =
          static_cast<std::size_t>(std::min<uint64_t>(kReadLength, member.size - done));
      std::size_t got = 0;
      base::Status read =
          archive.ReadAt(int64_t{member.dataOffset} + static_cast<int64_t>(done),
                         buffer.get(), want, &got);
      if (!read.ok()) return read;
      // A short read would leave stale buffer bytes to be hashed as the member's data.
      if (got != want)
        return base::Status::Error(base::Status::Code::kCorruption,
                                   "the archive ends inside member \"" + member.name +
                                       "\"");
      builder->Update(buffer.get(), got);
      done += got;
    }
  }
  // OK covers the reads alone; hashing failures show in Finish.
  return base::Status::OK();
}

}  // namespace tolvane
