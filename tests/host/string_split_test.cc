/*
 * Checks how SplitString cuts text at each character of a separator set, with trimming and the
 * dropping of empty pieces switched separately.
 */
#include "base/string_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

using Pieces = std::vector<std::string>;

TEST(StringSplitTest, SplitsAtEachSeparatorCharacterInEveryMode) {
  struct Case {
    const char* input;
    WhitespaceHandling whitespace;
    SplitResult result;
    Pieces expected;
  };
  // Both characters of the set cut on their own, so "ab\r\ncd" holds an empty piece between them
  // unless SPLIT_WANT_NONEMPTY drops it. Trimming comes before the emptiness test: "  \n" leaves
  // two blank pieces that both vanish.
  const Case kCases[] = {
      // The way signature texts are split into lines.
      {"ab\r\ncd", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"ab", "", "cd"}},
      {"ab\r\ncd", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {"ab", "cd"}},
      {" ab \n\tcd\n", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"ab", "cd", ""}},
      {" ab \n\tcd\n", KEEP_WHITESPACE, SPLIT_WANT_ALL, {" ab ", "\tcd", ""}},
      {"  \n", TRIM_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"abc", TRIM_WHITESPACE, SPLIT_WANT_ALL, {"abc"}},
      {"", KEEP_WHITESPACE, SPLIT_WANT_ALL, {""}},
      {"", KEEP_WHITESPACE, SPLIT_WANT_NONEMPTY, {}},
      {"\r", KEEP_WHITESPACE, SPLIT_WANT_ALL, {"", ""}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SplitString(c.input, "\r\n", c.whitespace, c.result), c.expected)
        << '"' << c.input << "\" " << c.whitespace << ' ' << c.result;
  }
}

// The vertical tab and form feed before the comma do count as white space and go.
TEST(StringSplitTest, TrimsOnlyAsciiWhitespace) {
  // A no-break space (U+00A0) is not ASCII white space and stays.
  EXPECT_EQ(SplitString("\xC2\xA0x\v\f,y", ",", TRIM_WHITESPACE, SPLIT_WANT_ALL),
            (Pieces{"\xC2\xA0x", "y"}));
}

}  // namespace
}  // namespace base
