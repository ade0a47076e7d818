#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Base64Test, DecodesEveryPaddingFormAndRoundTrips) {
  struct Case {
    const char* encoded;
    std::string decoded;
  };
  const Case kCases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAEC/w==", std::string("\x00\x01\x02\xFF", 4)},
  };
  for (const Case& c : kCases) {
    std::string out = "stale";
    EXPECT_TRUE(Base64Decode(c.encoded, &out)) << c.encoded;
    EXPECT_EQ(out, c.decoded) << c.encoded;
    EXPECT_EQ(Base64Encode(c.decoded), c.encoded);
  }
}

TEST(Base64Test, RejectsMalformedInputAndLeavesTheOutputEmpty) {
  const char* const kBad[] = {
      "Zg",        // Not a whole group.
      "Zg=",       // Short padding.
      "Zm9vY",     // Wrong length.
      "Zg===",     // Too much padding.
      "====",      // Padding only.
      "Z===",      // Three padding characters.
      "Zm=v",      // '=' inside the last group.
      "Zg==Zm9v",  // '=' in the middle.
      "Zm9v\n",    // White space is not skipped.
      "Zm 9v",
      "Zm9v\r\nYmFy",
      "Zm9-",      // URL-safe alphabet is not standard.
      "Zm9_",
      "Zm9*",
      "Zm\xC3\xA9",  // Non-ASCII.
  };
  for (const char* bad : kBad) {
    std::string out = "stale";
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
    EXPECT_TRUE(out.empty()) << bad;
  }
  std::string out = "stale";
  EXPECT_FALSE(Base64Decode(std::string("Zm9v\0AAA", 8), &out));
  EXPECT_TRUE(out.empty());
}

// Padding ends the text: an '=' anywhere before the last group, or before a
// character that is not '=' in it, is refused, even where the text's end
// carries padding of its own that would make the group look complete.
TEST(Base64Test, RefusesPaddingInsideTheText) {
  const char* const kBad[] = {
      "Zg==Zg==",      // Padded group, then another padded one.
      "Zm8=Zm8=",
      "Zg==Zm8=",
      "Zm8=Zg==",
      "Zg==Zm9vZg==",  // Padding in a middle group.
      "Zm9vZm8=Zg==",
      "=AAAAAA=",      // '=' opening the text.
      "A=AAAA==",
      "AA=AAAA=",
      "AAA=AAAA",
      "Zm9v=AA=",      // '=' opening the last group.
      "Zm9vZ=g=",      // '=' between data in the last group.
      "Zm9v=Zg=",
      "=AA=",
      "=A==",
      "A=A=",
  };
  for (const char* bad : kBad) {
    std::string out = "stale";
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
    EXPECT_TRUE(out.empty()) << bad;
  }
}

TEST(Base64Test, DecodesInPlaceWhenTheInputViewsTheOutput) {
  std::string text = "Zm9vYmFy";
  EXPECT_TRUE(Base64Decode(text, &text));
  EXPECT_EQ(text, "foobar");
  text = "Zm9v!AAA";
  EXPECT_FALSE(Base64Decode(text, &text));
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace base
