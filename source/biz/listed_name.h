// Which names from "SIGN.json" may be opened inside the package directory.
//
// The list is not itself signed, so a name must not reach outside the
// package or name something other than a file of it.
#ifndef TOLVANE_SOURCE_BIZ_LISTED_NAME_H_
#define TOLVANE_SOURCE_BIZ_LISTED_NAME_H_

#include "base/string_types.h"

namespace tolvane {

// False for a name that is empty, absolute (starts with a separator) or has
// a ".." component. On Windows, where '\\' separates too, also for a
// component that holds ':' (a drive or an alternate stream), names a device
// (CON, NUL, COM1, ... with or without an extension) or ends in a dot or a
// space. Names in subfolders ("res/a.tar") are fine.
bool IsSafeListedName(base::WideStringPiece name);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_LISTED_NAME_H_
