// Conversions between UTF-8 byte strings and UTF-16 wide strings.
//
// Both are lossless on well-formed text, surrogate pairs included. Ill-formed
// input never fails: each maximal ill-formed subsequence (a stray byte, a
// truncated or overlong sequence, an encoded surrogate, a value past
// U+10FFFF; in UTF-16 an unpaired surrogate) becomes one U+FFFD. Zero code
// units pass through as they are.
#ifndef TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_
#define TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_

#include <cstddef>
#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

BASE_EXPORT std::string SysWideToUTF8(WideStringPiece wide);
BASE_EXPORT WideString SysUTF8ToWide(StringPiece utf8);

// The code point of the UTF-8 sequence at `*pos` (below utf8.size()) as
// SysUTF8ToWide reads it, U+FFFD for an ill-formed subsequence; moves `*pos`
// past the bytes it took. For code that orders or measures UTF-8 text as its
// UTF-16 form without making that form.
BASE_EXPORT char32_t ReadUTF8CodePoint(StringPiece utf8, std::size_t* pos);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_UTF_STRING_CONVERSIONS_H_
