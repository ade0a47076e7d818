/*
 * Feeds a tag byte and then the covered bytes to the caller's digester, through one helper for
 * leaves, groups and the root.
 */
#include "sign/hash_tree.h"

#include "sign/catalog_format.h"

namespace tolvane {
namespace {

bool TaggedHash(base::Digester* digester, unsigned char tag, const void* data,
                std::size_t size, unsigned char* out) {
  digester->Update(&tag, 1);
  digester->Update(data, size);
  return digester->FinishInto(out);
}

}  // namespace

uint64_t LeafCountOf(uint64_t size, uint32_t chunk_size) {
  // Rounds up: 4097 bytes in chunks of 4096 give (4097 + 4095) / 4096 = 2, and 0 bytes give 0.
  // chunk_size must not be zero.
  return (size + chunk_size - 1) / chunk_size;
}

uint64_t GroupCountOf(uint64_t leaves) {
  return (leaves + kLeavesPerGroup - 1) / kLeavesPerGroup;
}

bool HashLeaf(base::Digester* digester, const void* chunk, std::size_t size,
              unsigned char* out) {
  return TaggedHash(digester, kLeafTag, chunk, size, out);
}

// Must feed the tag HashLeaf feeds, or chunks hashed in pieces would get other hashes.
void StartLeaf(base::Digester* digester) { digester->Update(&kLeafTag, 1); }

bool HashGroup(base::Digester* digester, const unsigned char* hashes,
               std::size_t count, unsigned char* out) {
  return TaggedHash(digester, kGroupTag, hashes, count * kTreeHashLength, out);
}

bool HashRoot(base::Digester* digester, const unsigned char* hashes,
              std::size_t count, unsigned char* out) {
  return TaggedHash(digester, kRootTag, hashes, count * kTreeHashLength, out);
}

}  // namespace tolvane
