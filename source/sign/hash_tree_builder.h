// Builds an archive's hash tree from its members' data, for writers of
// catalogs and for a full check of an archive against its catalog. Holds
// every leaf hash in memory (32 bytes per chunk). One thread.
#ifndef TOLVANE_SOURCE_SIGN_HASH_TREE_BUILDER_H_
#define TOLVANE_SOURCE_SIGN_HASH_TREE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/file.h"
#include "base/status.h"
#include "sign/catalog.h"

namespace tolvane {

class HashTreeBuilder {
 public:
  // `chunk_size` is a catalog's (a power of two, see catalog_format.h).
  explicit HashTreeBuilder(uint32_t chunk_size);
  HashTreeBuilder(const HashTreeBuilder&) = delete;
  HashTreeBuilder& operator=(const HashTreeBuilder&) = delete;

  // Starts the next member in catalog order, of `size` bytes, which Update
  // then takes in order, in pieces of any length.
  void BeginMember(uint64_t size);
  void Update(const void* data, std::size_t size);
  // Ends the tree. False when a member was given more or fewer bytes than
  // its size, or the platform's hash failed; the hashes are empty then.
  bool Finish();

  // After Finish: the leaf hashes, the group hashes (kTreeHashLength bytes
  // each, as the catalog holds them) and the root.
  const std::string& leaves() const { return leaves_; }
  const std::string& groups() const { return groups_; }
  const std::string& root() const { return root_; }

 private:
  void EndChunk();

  const uint32_t chunkSize_;
  base::Digester digester_;
  uint64_t memberLeft_ = 0;  // Bytes of the current member still to come.
  uint32_t chunkLeft_ = 0;   // Of the current chunk; 0: none open.
  bool ok_ = true;
  std::string leaves_;
  std::string groups_;
  std::string root_;
};

// Feeds `builder` the data of `members` (in catalog order) read from
// `archive`. Fails, naming the member, where the file holds less.
base::Status AddArchiveMembers(const base::File& archive,
                               const std::vector<CatalogMember>& members,
                               HashTreeBuilder* builder);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_HASH_TREE_BUILDER_H_
