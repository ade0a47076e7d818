// Writes whole packages: the archives of a source tree, "Manifest.xml" and
// "SIGN.json", into a staging folder that is renamed into place at the end.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_

#include <filesystem>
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
// sizes, the manifest, with `spec.strict` source files left out) is
// checked before the first byte is written; on any
// failure the target is left as it was. A folder it replaces goes only once
// the new package has its name, and of it only what a package holds. What
// could not be removed, source files left out and folders left by earlier
// runs are said in `*warnings`. The same spec and tree give the same bytes.
base::Status WritePackage(const PackageSpec& spec, const PackageSigner& signer,
                          Progress* progress = nullptr,
                          std::vector<std::string>* warnings = nullptr);

// Rewrites "SIGN.json" in `package` for every regular file of its tree but
// "SIGN.json" itself, replacing the old one only once the new one is whole.
base::Status WriteSignList(const std::filesystem::path& package,
                           const PackageSigner& signer,
                           Progress* progress = nullptr);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_WRITER_H_
