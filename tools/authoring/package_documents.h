// Puts a package's new signed documents in place of its old ones:
// "SIGN.json" and, for a package of the second format, "Catalog.bin".
//
// Both are written whole beside the old ones, under names of their own
// (".SIGN.json.new-XXXXXXXX", ".Catalog.bin.new-XXXXXXXX"), before either is
// renamed over its old one, and a copy of the old catalog is kept meanwhile
// (".Catalog.bin.old-XXXXXXXX") to put it back should the list's rename
// fail. So a failure leaves both documents as they were; only a stop
// (Ctrl-C, a crash) between the two renames leaves the new catalog beside
// the old list, and such names behind.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_DOCUMENTS_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_DOCUMENTS_H_

#include <filesystem>
#include <string>

#include "base/status.h"

namespace tolvane::authoring {

// Whether `name` (a path relative to a package folder, '/' between parts)
// is one of the names above, which a stopped run may have left.
bool IsDocumentLeftover(const std::string& name);

// Replaces "SIGN.json" in `package` with `sign_list` and, when `catalog`
// is not null, "Catalog.bin" (there or not) with `*catalog`. Fails, naming
// the file and keeping the system's reason, with both as they were.
base::Status ReplaceSignedDocuments(const std::filesystem::path& package,
                                    const std::string& sign_list,
                                    const std::string* catalog);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_DOCUMENTS_H_
