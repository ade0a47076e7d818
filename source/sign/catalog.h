// The catalog document ("Catalog.bin", see catalog_format.h): what it says,
// parsed from its bytes and written back to them.
//
// Parsing takes the whole prologue, body and signature (at most 64 MiB and
// 1 KiB, read with ReadCatalog in catalog_file.h) and refuses every fault
// with a status that says what is wrong and where; it works in one pass,
// in time and memory linear in the body. It does not check the signature:
// CatalogSignature does, before the body is trusted.
//
// Plain values: no locks. The parse of a large archive's members uses helper
// threads of its own, which end before it returns.
#ifndef TOLVANE_SOURCE_SIGN_CATALOG_H_
#define TOLVANE_SOURCE_SIGN_CATALOG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "tar/tar_index.h"

namespace tolvane {

// One member of an archive as a catalog lists it.
struct CatalogMember {
  std::string name;         // 1 to 100 bytes, no zero byte.
  uint32_t dataOffset = 0;  // Of its first data byte in the archive.
  uint32_t size = 0;        // Below 2^31.
};

// One file of a package as a writer gives it.
struct CatalogEntry {
  std::string name;  // Relative to the package folder, '/' between parts.
  bool isArchive = false;
  uint64_t size = 0;
  // SHA-256 of the file's bytes, or for an archive its tree's root.
  std::string digest;
  std::vector<CatalogMember> members;  // Of an archive, in archive order.
};

// What a catalog says, as a writer gives it (and as ContentOf gives back).
struct CatalogContent {
  uint32_t chunkSize = 0;
  uint64_t sequence = 0;
  std::string uid;
  std::string name;
  std::string version;
  std::vector<CatalogEntry> files;  // In the order of their names' UTF-16.
};

// One file of a parsed catalog.
struct CatalogFile {
  std::string name;
  bool isArchive = false;
  uint64_t size = 0;
  std::string digest;  // kTreeHashLength bytes.

  // For an archive: its members, in catalog order (an entry's position in
  // index->entries() is its position in the tree)...
  std::unique_ptr<TarIndex> index;
  // ...the number of leaves in front of each member's, and after the last
  // one the archive's leaf count (so MemberCount() + 1 numbers)...
  std::vector<uint32_t> firstLeaves;
  // The archive's leaves, which may pass what firstLeaves can say while the
  // catalog is parsed.
  uint64_t totalLeaves = 0;
  // ...and where its group hashes and leaf hashes lie in the catalog file.
  int64_t groupsOffset = 0;
  int64_t leavesOffset = 0;

  uint32_t LeafCount() const { return firstLeaves.empty() ? 0 : firstLeaves.back(); }
  uint32_t GroupCount() const;
};

struct Catalog {
  uint32_t formatVersion = 0;
  uint32_t chunkSize = 0;
  uint64_t sequence = 0;
  std::string uid;
  std::string name;
  std::string version;
  std::vector<CatalogFile> files;  // In catalog order.
  // Bytes the signature covers: the prologue and the body.
  int64_t signedLength = 0;
  // The whole file's length: the signed part, the signature and every
  // archive's group and leaf hashes. A file of another length is refused.
  int64_t length = 0;

  // The file of exactly `name`, or null.
  const CatalogFile* Find(std::string_view file_name) const;
};

// The lengths a prologue announces.
struct CatalogPrologue {
  uint32_t bodyLength = 0;
  uint32_t signatureLength = 0;
};

// Reads the first kCatalogPrologueLength bytes of a catalog: the magic, and
// lengths within the caps. Refuses anything else.
base::Status ParseCatalogPrologue(std::string_view bytes, CatalogPrologue* prologue);

// Parses `bytes`, exactly the prologue, the body and the signature of a
// catalog, into `*catalog`. On failure `*catalog` is left empty. The members
// of a large archive are decoded on helper threads, one for each core there
// is beside the calling thread's, at most three; they end before it returns.
base::Status ParseCatalog(std::string_view bytes, Catalog* catalog);

// How a parse decodes an archive's members: one by one, or (for archives of
// `decodedAtOnceFrom` members or more) in runs of `membersPerRun` on
// `helpers` threads beside the parsing one.
struct ParseThreads {
  std::size_t decodedAtOnceFrom = 0;
  int helpers = 0;  // None: one by one.
  uint32_t membersPerRun = 1;
};

namespace internal {

// ParseCatalog decoding members as `threads` says, for tests that hold both
// ways to each other.
base::Status ParseCatalogWith(std::string_view bytes, const ParseThreads& threads,
                              Catalog* catalog);

}  // namespace internal

// The prologue and body of `content` for a signature of `signature_length`
// bytes: the bytes to sign, and then to write in front of the signature.
// Refuses content that ParseCatalog would refuse.
base::Status SerializeCatalog(const CatalogContent& content,
                              uint32_t signature_length, std::string* bytes);

// What `catalog` says, as SerializeCatalog takes it.
CatalogContent ContentOf(const Catalog& catalog);

// Why `name` cannot name a file in a catalog (empty, not UTF-8, absolute,
// an empty, "." or ".." part, a backslash or zero byte, over 4096 bytes),
// or OK.
base::Status CheckCatalogFileName(std::string_view name);

// Whether `a` comes before `b` by their UTF-16 code units taken as unsigned
// numbers, the order of "SIGN.json"; both are valid UTF-8.
bool ComesBeforeInUtf16(std::string_view a, std::string_view b);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_CATALOG_H_
