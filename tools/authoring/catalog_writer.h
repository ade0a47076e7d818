// Writes "Catalog.bin" for a package folder whose files are in place: every
// file named, with its size and SHA-256, each archive with its member index
// (the members the library indexes: regular files, the first of each name)
// and its hash tree, signed with SHA-256 by the package's key.
//
// The folder's "SIGN.json" is not touched; a package of the second format
// carries both, listing the same files, so that libraries that do not read
// catalogs load it too.
#ifndef TOLVANE_TOOLS_AUTHORING_CATALOG_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_CATALOG_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/progress.h"
#include "authoring/rsa_private_key.h"
#include "base/status.h"
#include "sign/catalog.h"
#include "sign/catalog_format.h"

namespace tolvane::authoring {

struct CatalogSpec {
  // The package's identity, as its "Manifest.xml" gives it.
  std::string uid;
  std::string name;
  std::string version;
  // Raised with each release, so that hosts can refuse older ones.
  uint64_t sequence = 0;
  uint32_t chunkSize = kDefaultChunkSize;
  // Every file of the package, relative to its folder with '/' between
  // parts, in any order: what "SIGN.json" lists. Neither "SIGN.json" nor
  // the catalog itself.
  std::vector<std::string> files;
};

// The catalog's bytes for the package in `package`: every file is read
// (archives twice: their headers, then their members' data). Refuses, naming
// the file, a name given twice or unfit for a catalog, a file that cannot be
// read, an archive the library could not index, and a key whose signatures
// do not fit a catalog.
base::Status BuildCatalog(const std::filesystem::path& package,
                          const CatalogSpec& spec, const RsaPrivateKey& key,
                          std::string* bytes, Progress* progress = nullptr);

// One file of the package in `package` as a catalog of chunks of
// `chunk_size` names it: its size and digest, and for an archive (a name
// that holds ".tar") the members the library indexes, with the group and
// leaf hashes of its tree appended to `*hashes` as the catalog holds them.
// Fails, naming the file, when it cannot be read or indexed. Tells
// `progress` of the bytes read (Advance only).
base::Status DescribeCatalogFile(const std::filesystem::path& package,
                                 const std::string& name, uint32_t chunk_size,
                                 CatalogEntry* entry, std::string* hashes,
                                 Progress* progress = nullptr);

// BuildCatalog, written beside the package's old catalog (if any) and
// renamed over it once whole: a failure leaves the old one as it was.
base::Status WriteCatalog(const std::filesystem::path& package,
                          const CatalogSpec& spec, const RsaPrivateKey& key,
                          Progress* progress = nullptr);

// The sequence of the catalog in the package folder `package`, whatever its
// signature; none when the folder holds no catalog. Fails, naming the file,
// when there is one that cannot be read.
base::Status ReadCatalogSequence(const std::filesystem::path& package,
                                 std::optional<uint64_t>* sequence);

// The sequence of a catalog written over the one in `package`: one above
// it, or 1 when there is none. Fails when the old one cannot be read or is
// at the largest sequence.
base::Status NextCatalogSequence(const std::filesystem::path& package,
                                 uint64_t* sequence);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_CATALOG_WRITER_H_
