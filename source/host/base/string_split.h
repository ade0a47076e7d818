// Splitting a byte string at any of a set of separator characters.
#ifndef TOLVANE_HOST_BASE_STRING_SPLIT_H_
#define TOLVANE_HOST_BASE_STRING_SPLIT_H_

#include <string>
#include <vector>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

enum WhitespaceHandling {
  KEEP_WHITESPACE = 0,
  TRIM_WHITESPACE = 1,  // Trim ASCII white space at both ends of each piece.
};

enum SplitResult {
  SPLIT_WANT_ALL = 0,       // Keep empty pieces.
  SPLIT_WANT_NONEMPTY = 1,  // Drop pieces that end up empty.
};

// The pieces of `input` between separators, in order. Each character of
// `separators` splits on its own. An empty input gives one empty piece with
// SPLIT_WANT_ALL and none with SPLIT_WANT_NONEMPTY.
BASE_EXPORT std::vector<std::string> SplitString(StringPiece input,
                                                 StringPiece separators,
                                                 WhitespaceHandling whitespace,
                                                 SplitResult result_type);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_STRING_SPLIT_H_
