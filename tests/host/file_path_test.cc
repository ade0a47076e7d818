/*
 * Exercises how FilePath joins components, converts between wide and UTF-8 text, and keeps its
 * value through copies and moves. Expected paths are written with '/' and passed through Native,
 * so the same table serves platforms with different separators.
 */
#include "base/file_path.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

// Native spelling of a UTF-8 path with '/' as the separator.
FilePath Native(const std::string& utf8) {
  std::string native = utf8;
  for (char& c : native) {
    if (c == '/') c = static_cast<char>(FilePath::kSeparator);
  }
  return FilePath::FromUTF8Unsafe(native);
}

TEST(FilePathTest, AppendAddsOneSeparatorOnlyWhereNeeded) {
  struct Case {
    const char* base;
    const char* component;
    const char* joined;
  };
  const Case kCases[] = {
      {"pkg", "SIGN.json", "pkg/SIGN.json"},
      {"pkg/", "SIGN.json", "pkg/SIGN.json"},
      {"/", "pkg", "/pkg"},
      {"", "SIGN.json", "SIGN.json"},
      {"a/b", "c/d.tar", "a/b/c/d.tar"},
      {"pkg", "../x", "pkg/../x"},  // Joined as it stands, not normalised.
      {"pkg", "", "pkg/"},
  };
  for (const Case& c : kCases) {
    const FilePath base = Native(c.base);
    // Only the base and the separator are in the platform's form: the
    // component is joined as it stands.
    const std::string joined = c.joined;
    const std::string component = c.component;
    // Cuts the component off the joined text and makes only the rest native. For "a/b" and
    // "c/d.tar", 11 characters less 7 leave "a/b/", and the component's own '/' is then added back
    // unchanged.
    const std::string expected =
        Native(joined.substr(0, joined.size() - component.size()))
            .AsUTF8Unsafe() +
        component;
    EXPECT_EQ(base.Append(StringPiece(c.component)).AsUTF8Unsafe(), expected)
        << c.base << " + " << c.component;
    WideString wide;
    // Widening char by char is correct only for ASCII, so components in the table must stay ASCII.
    for (const char* p = c.component; *p != '\0'; ++p)
      wide.push_back(static_cast<WideChar>(*p));
    EXPECT_EQ(base.Append(WideStringPiece(wide)).AsUTF8Unsafe(), expected);
  }
}

TEST(FilePathTest, NonAsciiNamesSurviveTheRoundTrip) {
  // The last character lies beyond U+FFFF: four bytes in UTF-8, and a surrogate pair where wide
  // characters have 16 bits.
  const WideString wide = BASE_WIDE("r\u00E9sum\u00E9/\U0001F600.tar");
  const FilePath path(wide);
  EXPECT_EQ(path.AsUTF8Unsafe(), "r\xC3\xA9sum\xC3\xA9/\xF0\x9F\x98\x80.tar");
  EXPECT_EQ(FilePath::FromUTF8Unsafe(path.AsUTF8Unsafe()).value(), path.value());
}

TEST(FilePathTest, CopiesAndMovesKeepTheValue) {
  FilePath original = Native("a/b");
  // Copied before the move, so the expected value is still at hand once the original has been
  // moved from.
  FilePath copy = original;
  FilePath moved = std::move(original);
  EXPECT_EQ(copy.value(), moved.value());
  FilePath assigned;
  EXPECT_TRUE(assigned.empty());
  assigned = std::move(copy);
  EXPECT_EQ(assigned.value(), moved.value());
}

}  // namespace
}  // namespace base
