// Which names from "SIGN.json" may be opened inside the package directory.
//
// The list is not itself signed, so a name must not reach outside the
// package or name something other than a file of it.
#ifndef TOLVANE_SOURCE_BIZ_LISTED_NAME_H_
#define TOLVANE_SOURCE_BIZ_LISTED_NAME_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/string_types.h"

namespace tolvane {

// False for a name that is empty, absolute (starts with a separator) or has
// a ".." component. On Windows, where '\\' separates too, also for a
// component that holds ':' (a drive or an alternate stream), names a device
// (CON, NUL, COM1, ... with or without an extension) or ends in a dot or a
// space. Names in subfolders ("res/a.tar") are fine.
bool IsSafeListedName(base::WideStringPiece name);

// The listed name of the package's manifest.
inline constexpr char kManifestFileName[] = "Manifest.xml";

// The UTF-8 name `name` as a load opens it; none for one it never opens
// (longer than any path a file system takes, or one IsSafeListedName
// refuses), which counts as a file that is not there.
std::optional<base::WideString> OpenableName(std::string_view name);

// Text from "SIGN.json" as its UTF-16 form gives it back in UTF-8.
std::string WellFormedUTF8(std::string_view bytes);

// A listed name as messages give it: whole up to 4 KiB of the text, else
// that much of it (to a character's end) and "...".
std::string NameForMessage(std::string_view name);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_LISTED_NAME_H_
