// Conversions between UTF-8 byte strings and UTF-16 wide strings.
//
// Both are lossless on well-formed text, surrogate pairs included. Ill-formed
// input never fails: each maximal ill-formed subsequence (a stray byte, a
// truncated or overlong sequence, an encoded surrogate, a value past
// U+10FFFF; in UTF-16 an unpaired surrogate) becomes one U+FFFD. Zero code
// units pass through as they are.
#ifndef TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_
#define TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_

#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

BASE_EXPORT std::string SysWideToUTF8(WideStringPiece wide);
BASE_EXPORT WideString SysUTF8ToWide(StringPiece utf8);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_
