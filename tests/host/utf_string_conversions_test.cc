/*
 * Checks the conversions between UTF-8 and wide strings, with the wide side written as UTF-16 code
 * units. FromUnits builds that side for each table, as expected output or as input. Well-formed
 * text must survive both directions. The ill-formed tables run one way only, since a replacement
 * character cannot be turned back into the input it stands for.
 */
#include "base/utf_string_conversions.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Copies unit by unit without joining or checking surrogates, so a pair stays two elements and a
// lone surrogate reaches the converter as it is.
WideString FromUnits(std::initializer_list<char16_t> units) {
  WideString out;
  for (char16_t unit : units) out.push_back(static_cast<WideChar>(unit));
  return out;
}

TEST(UtfStringConversionsTest, WellFormedTextRoundTripsBothWays) {
  struct Case {
    const char* utf8 = nullptr;
    std::initializer_list<char16_t> utf16;
  };
  const Case kCases[] = {
      {"", {}},
      {"plain/path.tar", {'p', 'l', 'a', 'i', 'n', '/', 'p', 'a', 't', 'h', '.',
                          't', 'a', 'r'}},
      {"\x7F\xC2\x80\x7F", {0x7F, 0x80, 0x7F}},         // Either side of ASCII.
      {"\xC3\xA9", {0x00E9}},                       // 2 bytes.
      {"\xE2\x82\xAC", {0x20AC}},                   // 3 bytes.
      {"\xEF\xBF\xBF", {0xFFFF}},                   // Last of the BMP.
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},       // First surrogate pair.
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},       // U+1F600.
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},       // U+10FFFF.
      {"a\xE4\xB8\xAD\xF0\x9F\x98\x80z", {'a', 0x4E2D, 0xD83D, 0xDE00, 'z'}},
  };
  for (const Case& c : kCases) {
    const WideString wide = FromUnits(c.utf16);
    // For U+1F600, taking off 0x10000 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its
    // lower ten, 0x200, give 0xDE00.
    EXPECT_EQ(SysUTF8ToWide(c.utf8), wide) << c.utf8;
    EXPECT_EQ(SysWideToUTF8(wide), c.utf8) << c.utf8;
  }
}

TEST(UtfStringConversionsTest, EmbeddedZeroUnitsPassThrough) {
  // The explicit length keeps the zero and the "b"; built from the literal alone, the string would
  // end after "a".
  const std::string utf8("a\0b", 3);
  const WideString wide = FromUnits({'a', 0, 'b'});
  EXPECT_EQ(SysUTF8ToWide(utf8), wide);
  EXPECT_EQ(SysWideToUTF8(wide), utf8);
}

// Each maximal ill-formed subsequence becomes one U+FFFD; what follows it is
// decoded as usual.
TEST(UtfStringConversionsTest, IllFormedUtf8GivesOneReplacementPerBadSequence) {
  struct Case {
    const char* label;
    std::string utf8;
    std::initializer_list<char16_t> utf16;
  };
  // A bad sequence extends only while its bytes could still begin a valid character. E2 82 could,
  // so it gives one U+FFFD; after E0 only A0 to BF may follow, so E0 80 AF gives three.
  const Case kCases[] = {
      {"stray continuation", "a\x80z", {'a', 0xFFFD, 'z'}},
      {"two stray continuations", "\x80\xBF", {0xFFFD, 0xFFFD}},
      {"truncated at the end", "a\xE2\x82", {'a', 0xFFFD}},
      {"truncated before ASCII", "\xF0\x9F\x98z", {0xFFFD, 'z'}},
      {"overlong 2-byte", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"overlong 3-byte", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"overlong 4-byte", "\xF0\x80\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"encoded high surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"encoded low surrogate", "\xED\xBF\xBF", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"lead byte F5", "\xF5\x80", {0xFFFD, 0xFFFD}},
      {"byte FF", "x\xFFy", {'x', 0xFFFD, 'y'}},
      {"lead then a new lead", "\xE2\xC3\xA9", {0xFFFD, 0x00E9}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SysUTF8ToWide(c.utf8), FromUnits(c.utf16)) << c.label;
  }
}

TEST(UtfStringConversionsTest, UnpairedSurrogatesInUtf16BecomeReplacements) {
  struct Case {
    const char* label;
    std::initializer_list<char16_t> utf16;
    std::string utf8;
  };
  const std::string kFFFD = "\xEF\xBF\xBD";
  // A high surrogate pairs only with a low one directly after it. In D83D D83D DE00 the first is
  // replaced and the second still forms U+1F600.
  const Case kCases[] = {
      {"lone high at the end", {'a', 0xD83D}, "a" + kFFFD},
      {"high before a letter", {0xD83D, 'b'}, kFFFD + "b"},
      {"lone low", {0xDE00, 'c'}, kFFFD + "c"},
      {"low then high", {0xDC00, 0xD800}, kFFFD + kFFFD},
      {"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, kFFFD + "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SysWideToUTF8(FromUnits(c.utf16)), c.utf8) << c.label;
  }
}

}  // namespace
}  // namespace base
