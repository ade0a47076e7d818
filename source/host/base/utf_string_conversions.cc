/*
 * Converts text between UTF-8 and UTF-16 one code point at a time: each direction decodes a code
 * point and hands it to the appender for the other encoding. The appenders check nothing; they
 * rely on the decoding step to have replaced surrogates and values that are too large. The UTF-8
 * decoder is also exported by itself and keeps no state but the position its caller owns.
 */
#include "base/utf_string_conversions.h"

#include <cstdint>

namespace base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void AppendUTF8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUTF16(char32_t c, WideString* out) {
  if (c < 0x10000) {
    out->push_back(static_cast<WideChar>(c));
  } else {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives 0xD83D and 0xDE00.
    c -= 0x10000;
    out->push_back(static_cast<WideChar>(0xD800 + (c >> 10)));
    out->push_back(static_cast<WideChar>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

// Advances past the maximal subpart that was consumed.
char32_t ReadUTF8CodePoint(StringPiece in, std::size_t* pos) {
  // Reads without a bounds check, so `*pos` must be below the size. Taking the lead whatever it is
  // moves every call forward, which is what ends the loop in SysUTF8ToWide.
  const auto lead = static_cast<uint8_t>(in[(*pos)++]);
  if (lead < 0x80) return lead;
  int trail_count;
  char32_t code;
  // The range allowed for the next trail byte. Some leads narrow it, but for the first trail byte
  // only; the loop widens it again.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // No overlong forms.
    if (lead == 0xED) high = 0x9F;  // No surrogates.
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // Nothing past U+10FFFF.
  } else {
    // 0x80 to 0xC1 and 0xF5 to 0xFF: trail bytes without a lead, and leads that could only start
    // an overlong form or a value past the limit.
    return kReplacement;
  }
  for (int i = 0; i < trail_count; ++i) {
    if (*pos >= in.size()) return kReplacement;
    const auto byte = static_cast<uint8_t>(in[*pos]);
    // The byte that does not fit is left unread and serves as the next lead: E2 82 41 gives one
    // U+FFFD, then "A".
    if (byte < low || byte > high) return kReplacement;
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (byte & 0x3F);
    ++*pos;
  }
  return code;
}

std::string SysWideToUTF8(WideStringPiece wide) {
  // Member paths are mostly ASCII, and they are converted on every read:
  // copy the leading ASCII run unit for unit before the general path.
  std::size_t ascii = 0;
  while (ascii < wide.size() && static_cast<char16_t>(wide[ascii]) < 0x80)
    ++ascii;
  std::string out(ascii, '\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(wide[i]);
  if (ascii == wide.size()) return out;
  out.reserve(wide.size());
  for (std::size_t i = ascii; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (IsSurrogate(c)) {
      const bool is_high = c <= 0xDBFF;
      // Zero stands for the end of the input; it is no low surrogate, so a high one in last place
      // counts as unpaired.
      const char32_t next =
          i + 1 < wide.size() ? static_cast<char16_t>(wide[i + 1]) : 0;
      if (is_high && next >= 0xDC00 && next <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    }
    AppendUTF8(c, &out);
  }
  return out;
}

WideString SysUTF8ToWide(StringPiece utf8) {
  WideString out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) AppendUTF16(ReadUTF8CodePoint(utf8, &pos), &out);
  return out;
}

}  // namespace base
