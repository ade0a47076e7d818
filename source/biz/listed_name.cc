#include "biz/listed_name.h"

#include <array>

#include "base/file_path.h"
#include "base/utf_string_conversions.h"

namespace tolvane {
namespace {

using Piece = base::WideStringPiece;

// Messages name a listed file by at most this much of its name, then "...".
constexpr std::size_t kLongestNameInMessage = 4096;
constexpr char kNameCut[] = "...";

// No file system takes a longer path (Windows: 32,767 UTF-16 units, each of
// at most three bytes here), so a longer name is a file that is not there,
// and is never made into a path.
constexpr std::size_t kLongestOpenableName = std::size_t{3} * 32767;

constexpr bool kWindowsRules = base::FilePath::kWindowsNameRules;

bool IsSeparator(base::WideChar c) {
  return c == '/' || (kWindowsRules && c == '\\');
}

base::WideChar ToUpperAscii(base::WideChar c) {
  return (c >= 'a' && c <= 'z') ? static_cast<base::WideChar>(c - 'a' + 'A') : c;
}

bool EqualsAsciiUpper(Piece piece, const char* upper) {
  std::size_t i = 0;
  for (; upper[i] != '\0'; ++i) {
    const auto expected =
        static_cast<base::WideChar>(static_cast<unsigned char>(upper[i]));
    if (i >= piece.size() || ToUpperAscii(piece[i]) != expected) return false;
  }
  return i == piece.size();
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (and CONIN$, CONOUT$), before any dot
// and any spaces in front of it: Windows opens the device for "CON .txt" too.
bool IsWindowsDeviceName(Piece component) {
  Piece stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<const char*, 6> kPlain = {
      "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kPlain) {
    if (EqualsAsciiUpper(stem, device)) return true;
  }
  if (stem.size() == 4 && (EqualsAsciiUpper(stem.substr(0, 3), "COM") ||
                           EqualsAsciiUpper(stem.substr(0, 3), "LPT"))) {
    const base::WideChar digit = stem[3];
    // Windows also treats the superscript digits 1-3 as port numbers.
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 ||
           digit == 0xB3;
  }
  return false;
}

bool IsSafeComponent(Piece component) {
  if (component == Piece(BASE_WIDE(".."))) return false;
  if (!kWindowsRules || component.empty()) return true;
  if (component.find(':') != Piece::npos) return false;
  const base::WideChar last = component.back();
  if (last == '.' || last == ' ') return false;
  return !IsWindowsDeviceName(component);
}

}  // namespace

bool IsSafeListedName(Piece name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (!IsSafeComponent(name.substr(start, end - start))) return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

std::optional<base::WideString> OpenableName(std::string_view name) {
  if (name.size() > kLongestOpenableName) return std::nullopt;
  base::WideString wide = base::SysUTF8ToWide(name);
  if (!IsSafeListedName(wide)) return std::nullopt;
  return wide;
}

std::string WellFormedUTF8(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80)
      return base::SysWideToUTF8(base::SysUTF8ToWide(bytes));
  return std::string(bytes);
}

std::string NameForMessage(std::string_view name) {
  if (name.size() <= kLongestNameInMessage) return WellFormedUTF8(name);
  std::size_t cut = 0;
  for (std::size_t next = 0; next <= kLongestNameInMessage;) {
    cut = next;
    base::ReadUTF8CodePoint(name, &next);
  }
  return WellFormedUTF8(name.substr(0, cut)) + kNameCut;
}

}  // namespace tolvane
