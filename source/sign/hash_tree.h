// The hashes of an archive's hash tree (see catalog_format.h): a leaf per
// chunk of each member's data, members in catalog order; a group hash per
// kLeavesPerGroup leaf hashes; a root over the group hashes. Every hash is
// SHA-256 of a tag byte and then what it covers.
#ifndef TOLVANE_SOURCE_SIGN_HASH_TREE_H_
#define TOLVANE_SOURCE_SIGN_HASH_TREE_H_

#include <cstddef>
#include <cstdint>

#include "base/digest.h"

namespace tolvane {

// The leaves of a member of `size` bytes: one per chunk, none when empty.
uint64_t LeafCountOf(uint64_t size, uint32_t chunk_size);
// The groups of `leaves` leaves: the last one may hold fewer.
uint64_t GroupCountOf(uint64_t leaves);

// Each writes a kTreeHashLength-byte hash to `out` with `digester` (a
// SHA-256 one, which starts over for its next use) and is false only when
// the platform's hash failed.
bool HashLeaf(base::Digester* digester, const void* chunk, std::size_t size,
              unsigned char* out);
// The same for a chunk fed in pieces: StartLeaf feeds the tag; then the
// chunk's bytes go to `digester`, and FinishInto gives the leaf hash.
void StartLeaf(base::Digester* digester);
// Over `count` leaf hashes (kTreeHashLength bytes each) at `hashes`.
bool HashGroup(base::Digester* digester, const unsigned char* hashes,
               std::size_t count, unsigned char* out);
// Over all `count` group hashes of an archive.
bool HashRoot(base::Digester* digester, const unsigned char* hashes,
              std::size_t count, unsigned char* out);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_HASH_TREE_H_
