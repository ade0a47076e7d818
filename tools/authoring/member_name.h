// The rules a name must meet to be stored in a package: what the library's
// tar reader and the interface's UTF-16 conversion can carry unchanged.
#ifndef TOLVANE_TOOLS_AUTHORING_MEMBER_NAME_H_
#define TOLVANE_TOOLS_AUTHORING_MEMBER_NAME_H_

#include <cstddef>
#include <string_view>

#include "base/status.h"

namespace tolvane::authoring {

// The tar reader uses the header's 100-byte name field alone.
constexpr std::size_t kMaxMemberNameLength = 100;

// True when `text` is well-formed UTF-8: no stray or truncated sequences,
// no overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Ok for a non-empty member name of at most 100 bytes in valid UTF-8;
// otherwise an error naming it.
base::Status CheckMemberName(std::string_view name);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_MEMBER_NAME_H_
