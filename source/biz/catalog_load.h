// The load of a package signed as a whole: its "Catalog.bin" read and its
// signature checked, the host's settings applied, "SIGN.json" held against
// it, and every file it names opened once, judged by the load's trust rules
// and found with its size. "Manifest.xml" is read whole and checked against
// its SHA-256; of each archive only its group hashes are read, from the
// catalog, and checked against its root. Nothing else is read: every byte of
// an archive is checked at the read that serves it, through the archive's
// tree (ArchiveHashTree), which keeps the catalog's open file.
//
// Nothing of the package changes here: the load takes what passed every
// check, or nothing. With the package's checks off, the catalog's signature,
// the manifest's digest and the trees are not checked, and no tree is made:
// reads serve the archives' bytes unchecked; the rest is as with checks on.
//
// One load, on the thread that runs it; no locks.
#ifndef TOLVANE_SOURCE_BIZ_CATALOG_LOAD_H_
#define TOLVANE_SOURCE_BIZ_CATALOG_LOAD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/file_path.h"
#include "base/file_trust_check.h"
#include "sign/archive_hash_tree.h"
#include "sign/catalog.h"
#include "sign/manifest_document.h"
#include "sign/sign_list_index.h"
#include "tar/tar_index.h"
#include "tolvane/op_result.h"
#include "tolvane/package_option.h"

namespace tolvane {

// What the package's settings ask of the load.
struct CatalogLoadRules {
  bool verify = true;                           // The package's checks.
  const base::FileTrustCheck* trust = nullptr;  // Null: any file will do.
  int64_t maxArchives = kDefaultMaxArchives;
  uint64_t lowestSequence = 0;
  // Tests: where the trees count their hashes; null for none.
  ArchiveHashTree::HashCounts* hashCounts = nullptr;
};

// An archive that passed, for a loader to take over.
struct CatalogArchive {
  std::string name;
  base::File file;
  int64_t length = 0;
  std::unique_ptr<TarIndex> index;
  std::unique_ptr<ArchiveHashTree> tree;  // Null with checks off.
};

// Everything the package takes from a load that passed.
struct CheckedCatalogPackage {
  // Parsed, when the catalog names "Manifest.xml".
  std::optional<ManifestDocument> manifest;
  std::vector<CatalogArchive> archives;  // In the catalog's order.
};

class CatalogLoad {
 public:
  CatalogLoad(const base::FilePath& directory, const CatalogLoadRules& rules);
  ~CatalogLoad();
  CatalogLoad(const CatalogLoad&) = delete;
  CatalogLoad& operator=(const CatalogLoad&) = delete;

  // The result of a load of a package without "Catalog.bin" when the host
  // requires one.
  static OpResult CatalogRequired();
  // The result of a load whose "Catalog.bin" is there and does not open, or
  // that the trust rules refuse (`writable_by_others`: as one that a user
  // other than the process's own and root can write).
  static OpResult CatalogUnusable(bool writable_by_others);

  // Reads the catalog from its open `file` (kept by the archives' trees),
  // checks its signature and applies the lowest sequence. Code 0 to go on.
  OpResult ReadCatalog(base::File file);
  // Holds "SIGN.json", parsed into `sign_list`, against the catalog, then
  // checks every file the catalog names into `*package`. Code 0 when all
  // passed; `*package` is then complete.
  OpResult CheckFiles(const SignListIndex& sign_list,
                      CheckedCatalogPackage* package);

 private:
  // The first name that `sign_list` holds and the catalog does not; none
  // when the catalog names them all.
  std::optional<std::string_view> FirstUnlisted(
      const SignListIndex& sign_list) const;
  // Opens the file of `entry` (judged by the trust rules), with its size;
  // code 0 with `*file` open to go on.
  OpResult OpenFile(const CatalogFile& entry, base::File* file) const;
  OpResult CheckManifest(const CatalogFile& entry, base::File file,
                         CheckedCatalogPackage* package) const;
  OpResult CheckArchive(CatalogFile* entry, base::File file,
                        CheckedCatalogPackage* package) const;

  const base::FilePath directory_;
  const CatalogLoadRules rules_;
  // The catalog's open file, shared with the archives' trees.
  std::shared_ptr<const base::File> file_;
  Catalog catalog_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_CATALOG_LOAD_H_
