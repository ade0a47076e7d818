// Writes whole packages: the archives of a source tree, "Manifest.xml",
// "SIGN.json" and (the second format, by default) "Catalog.bin", into a
// staging folder that is renamed into place at the end; and signs packages
// again after their files were changed by hand.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/manifest_writer.h"
#include "authoring/package_signer.h"
#include "authoring/progress.h"
#include "base/status.h"

namespace tolvane::authoring {

// The archive a package holds when no archive is named.
constexpr char kDefaultArchiveName[] = "res.tar";

struct ArchiveSource {
  std::string name;              // "NAME.tar", directly in the package.
  std::filesystem::path folder;  // Relative to the source root; empty: all.
};

struct PackageSpec {
  std::filesystem::path source;  // The folder whose files are packed.
  std::filesystem::path target;  // The package folder to make.
  ManifestContent manifest;
  // Each archive holds every regular file under its folder, named relative
  // to that folder. Empty: one kDefaultArchiveName of the whole source.
  std::vector<ArchiveSource> archives;
  // Replace a package folder at the target (package_target.h).
  bool replace = false;
  // Files the target must not hold, whatever `replace` says: the keys.
  std::vector<std::filesystem::path> keyFiles;
  // Refuse a source with files that no archive takes, rather than warn.
  bool strict = false;
  // Write "Catalog.bin" beside "SIGN.json" (a package of the second
  // format); false: "SIGN.json" alone (the first format).
  bool catalog = true;
  // The catalog's sequence. None: one above the sequence of the catalog
  // package it replaces, or 1.
  std::optional<uint64_t> sequence;
};

// What a package's documents came to.
struct WrittenDocuments {
  bool catalog = false;   // "Catalog.bin" was written.
  uint64_t sequence = 0;  // Its sequence.
};

// What of `spec.source` no archive of `spec` takes, as '/'-separated paths
// relative to it, sorted; a folder ("docs/") stands for all it holds.
std::vector<std::string> UnpackedSourceParts(const PackageSpec& spec);

// Refuses a target that no package may go to, whatever it holds: the
// source folder, a folder inside it or one that holds it, one that holds a
// file of `spec.keyFiles`, the current folder or one above it; and, with
// `spec.replace`, a target that is there but neither an empty folder nor a
// package folder. Paths are compared as the file system resolves them.
base::Status CheckTargetPlace(const PackageSpec& spec);

// Writes the package. Everything that can be refused (the target, names,
// sizes, a key file of `spec.keyFiles` among the files, the manifest and the catalog's identity, the sequence of a
// catalog it replaces, with `spec.strict` source files left out) is checked
// before the first byte is written; on any failure the target is left as it
// was. A folder it replaces goes only once the new package has its name,
// and of it only what a package holds. What could not be removed, source
// files left out, folders left by earlier runs and a sequence not above the
// one of the package replaced are said in `*warnings`. The same spec and
// tree give the same bytes.
base::Status WritePackage(const PackageSpec& spec, const PackageSigner& signer,
                          Progress* progress = nullptr,
                          std::vector<std::string>* warnings = nullptr,
                          WrittenDocuments* written = nullptr);

struct SignSpec {
  std::filesystem::path package;  // The package folder.
  // Write "Catalog.bin" too. False only for a package without one.
  bool catalog = true;
  // The catalog's sequence. None: one above the old catalog's, or 1.
  std::optional<uint64_t> sequence;
  // Key files named on the command line: refused as files of the package.
  std::vector<std::filesystem::path> keyFiles;
};

// Signs the package in `spec.package` anew: "SIGN.json" for every regular
// file of its tree but "SIGN.json" and "Catalog.bin" themselves, and with
// `spec.catalog` "Catalog.bin" for the same files, its identity taken from
// the folder's "Manifest.xml". Both are made whole beside the old ones
// before either is replaced; a failure leaves both as they were. A package
// that holds a file of `spec.keyFiles` is refused before anything is
// written. Files
// that an earlier sign left when it was stopped are not signed, and are
// said in `*warnings`.
base::Status SignPackage(const SignSpec& spec, const PackageSigner& signer,
                         Progress* progress = nullptr,
                         std::vector<std::string>* warnings = nullptr,
                         WrittenDocuments* written = nullptr);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_
