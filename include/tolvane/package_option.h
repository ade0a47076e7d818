// Settings of one package that a host may change. Each takes effect at the
// package's next Load; a new package has every default.
#ifndef TOLVANE_PACKAGE_OPTION_H_
#define TOLVANE_PACKAGE_OPTION_H_

#include <cstdint>

namespace tolvane {

enum class PackageOption : int32_t {
  // 1 (default): every file a load opens must be a regular file on the
  // package folder's own file system and, on POSIX, writable by no user
  // but the process's own and root. 0: neither is asked.
  kTrustedFilesOnly = 1,
  // How many archives one package may list; a load that meets one more
  // fails. Default 256; at least 1.
  kMaxArchives = 2,
  // 1: the package must be signed as a whole (a "Catalog.bin" beside its
  // "SIGN.json"); one without a catalog fails to load, so that it cannot be
  // downgraded to the format that signs each file alone. 0 (default): a
  // package without a catalog loads as one of that format.
  kRequireCatalog = 3,
  // The lowest sequence number of a catalog that loads: a package whose
  // catalog has a lower one (an older release) fails to load. Default 0,
  // which takes every catalog; 0 to 2^63 - 1. Packages without a catalog
  // have no sequence number: kRequireCatalog keeps them out.
  kLowestSequence = 4,
};

constexpr int64_t kDefaultMaxArchives = 256;

}  // namespace tolvane

#endif  // TOLVANE_PACKAGE_OPTION_H_
