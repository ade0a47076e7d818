// String types shared by the host layer and the library.
//
// Byte strings (std::string) hold bytes, UTF-8 for text. Wide strings hold
// UTF-16 code units: std::wstring on Windows, where wchar_t is 16 bits and the
// OS speaks it natively, std::u16string elsewhere. BASE_WIDE("text") spells a
// wide literal on either platform.
#ifndef TOLVANE_HOST_BASE_STRING_TYPES_H_
#define TOLVANE_HOST_BASE_STRING_TYPES_H_

#include <string>
#include <string_view>

namespace base {

#if defined(_WIN32)
using WideChar = wchar_t;
#define BASE_WIDE_IMPL(x) L##x
#else
using WideChar = char16_t;
#define BASE_WIDE_IMPL(x) u##x
#endif
#define BASE_WIDE(x) BASE_WIDE_IMPL(x)

using WideString = std::basic_string<WideChar>;

// A (pointer, length) view of a byte or wide string; never owns.
template <typename CharT>
using BasicStringPiece = std::basic_string_view<CharT>;
using StringPiece = BasicStringPiece<char>;
using WideStringPiece = BasicStringPiece<WideChar>;

}  // namespace base

#endif  // TOLVANE_HOST_BASE_STRING_TYPES_H_
