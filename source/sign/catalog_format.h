// The constants of the catalog file, "Catalog.bin": the signed document of a
// package in the second format, naming every file with its size and SHA-256
// (for an archive, the root of a hash tree over its members' data) and each
// archive's member index. docs/package-format.md gives the layout byte for
// byte; catalog.h reads and writes it, hash_tree.h hashes its tree.
#ifndef TOLVANE_SOURCE_SIGN_CATALOG_FORMAT_H_
#define TOLVANE_SOURCE_SIGN_CATALOG_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace tolvane {

// Directly in the package folder, beside "SIGN.json". It does not list
// itself, and "SIGN.json" does not list it.
inline constexpr char kCatalogFileName[] = "Catalog.bin";

// The file starts with these eight bytes, then the body's and the
// signature's lengths (two little-endian 32-bit numbers).
inline constexpr unsigned char kCatalogMagic[8] = {0x89, 'T',  'L',  'V',
                                                   'C',  0x0D, 0x0A, 0x1A};
constexpr std::size_t kCatalogPrologueLength = 16;

// The body's first field. A catalog of another version is refused.
constexpr uint32_t kCatalogFormatVersion = 1;

// Caps, checked from the prologue before anything else is read: the same
// 64 MiB as "SIGN.json".
constexpr uint32_t kMaxCatalogBodyLength = uint32_t{64} << 20;
constexpr uint32_t kMaxCatalogSignatureLength = 1024;
constexpr std::size_t kMaxCatalogTextLength = 4096;      // uid, name, version.
constexpr std::size_t kMaxCatalogFileNameLength = 4096;  // Bytes of UTF-8.
constexpr std::size_t kMaxMemberNameLength = 100;        // As in a tar header.
// Archives are indexed with 32-bit offsets, as in the first format.
constexpr uint64_t kMaxCatalogArchiveLength = uint64_t{1} << 32;
constexpr uint64_t kMaxCatalogFileLength = uint64_t{1} << 62;

// A member's data is hashed in chunks of this many bytes (the last one
// shorter): a power of two in [kMinChunkSize, kMaxChunkSize].
constexpr uint32_t kMinChunkSize = uint32_t{4} << 10;
constexpr uint32_t kMaxChunkSize = uint32_t{16} << 20;
// What writers use unless told otherwise: past this size the per-chunk cost
// no longer shows beside hashing, and the leaves of a 1 GiB archive take
// 512 KiB of the catalog.
constexpr uint32_t kDefaultChunkSize = uint32_t{64} << 10;

// The tree: SHA-256 hashes, leaves grouped sixteen to a group hash.
constexpr std::size_t kTreeHashLength = 32;
constexpr std::size_t kLeavesPerGroup = 16;
// The first byte hashed before a leaf's chunk, a group's leaf hashes and
// the root's group hashes, so that no hash of one kind can pass for another.
constexpr unsigned char kLeafTag = 0x00;
constexpr unsigned char kGroupTag = 0x01;
constexpr unsigned char kRootTag = 0x02;

// Tar member data starts on a 512-byte boundary behind a header block.
constexpr uint32_t kTarBlockLength = 512;

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_CATALOG_FORMAT_H_
