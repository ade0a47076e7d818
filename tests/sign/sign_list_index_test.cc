// The signature list read in place must give the list a map of UTF-16
// texts would give, in the same order, while its memory stays within twice
// the text's size whatever the text's shape.
#include "sign/sign_list_index.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "base/utf_string_conversions.h"
#include "support/allocation_meter.h"

namespace tolvane {
namespace {

using WideMap = std::map<base::WideString, base::WideString>;

base::WideString UpToZero(std::string_view bytes) {
  return base::SysUTF8ToWide(bytes.substr(0, bytes.find('\0')));
}

// The list as a recursive parse into a document and a map give it.
WideMap Reference(const std::string& json) {
  WideMap list;
  rapidjson::Document document;
  document.Parse(json.c_str());
  if (document.HasParseError() || !document.IsObject()) return list;
  for (const auto& member : document.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    list[UpToZero(name)] =
        member.value.IsString()
            ? UpToZero(std::string_view(member.value.GetString(),
                                        member.value.GetStringLength()))
            : base::WideString();
  }
  return list;
}

// Pieces of names where UTF-8 byte order and UTF-16 order part, and where
// different bytes have one UTF-16 form.
const char* const kNamePieces[] = {
    "a", "B", "~", "\x7F",
    "\xC3\xA9",          // U+00E9
    "\\u00e9",           // The same, escaped.
    "\xED\x9F\xBF",      // U+D7FF, the last below the surrogates.
    "\xEE\x80\x80",      // U+E000, the first above them.
    "\xEF\xBD\xA1",      // U+FF61
    "\xEF\xBF\xBD",      // U+FFFD
    "\xF0\x9F\x98\x80",  // U+1F600: a surrogate pair, below U+E000 in UTF-16.
    "\\ud83d\\ude00",    // The same, escaped.
    "\xF4\x8F\xBF\xBF",  // U+10FFFF
    "\xFF",              // Not UTF-8: U+FFFD.
    "\xC3",              // Cut short: U+FFFD.
    "\xE0\xA0",          // Cut short: one U+FFFD.
    "\xED\xA0\x80",      // An encoded surrogate: three U+FFFD.
    "\\u0000",           // Ends the name.
    "\\\"",
};

TEST(SignListIndexTest, GivesTheMapsOrderAndTheLastValueOfEachName) {
  std::mt19937 random(20251225);
  constexpr int kDocuments = 40;
  constexpr int kMembers = 300;
  for (int d = 0; d < kDocuments; ++d) {
    std::string json = "{";
    for (int m = 0; m < kMembers; ++m) {
      if (m > 0) json += ",";
      json += "\"";
      const int pieces = static_cast<int>(random() % 4);
      for (int p = 0; p < pieces; ++p)
        json += kNamePieces[random() % (sizeof kNamePieces / sizeof *kNamePieces)];
      json += "\":";
      json += random() % 3 == 0 ? std::to_string(m)
                                : "\"s" + std::to_string(m) + "\"";
    }
    json += "}";
    SCOPED_TRACE(json);
    const WideMap expected = Reference(json);
    const SignListIndex index = SignListIndex::Parse(json);
    ASSERT_TRUE(index.isObject());
    ASSERT_EQ(index.size(), expected.size());
    std::size_t i = 0;
    for (const auto& [name, signature] : expected) {
      EXPECT_EQ(base::SysUTF8ToWide(index.NameAt(i)), name) << "entry " << i;
      EXPECT_EQ(base::SysUTF8ToWide(index.SignatureAt(i)), signature) << "entry " << i;
      ++i;
    }
  }
}

TEST(SignListIndexTest, ComparesAsTheUTF16Forms) {
  struct Case {
    std::string a;
    std::string b;
    int order;
  };
  const Case kCases[] = {
      {"", "", 0},
      {"a", "", 1},
      {"a", "ab", -1},
      {"B", "a", -1},
      {"\xF0\x9F\x98\x80", "\xEF\xBD\xA1", -1},   // D83D before FF61
      {"\xED\x9F\xBF", "\xF0\x9F\x98\x80", -1},   // D7FF before D83D
      {"\xFF", "\xFE", 0},                         // Both U+FFFD.
      {"\xFF", "\xEF\xBF\xBD", 0},
      {"x\xFF", "x\xF4\x8F\xBF\xBF", 1},          // FFFD after DBFF
      {"\xE0\xA0" "a", "\xEF\xBF\xBD" "a", 0},    // One U+FFFD each.
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    const int order = SignListIndex::CompareAsUTF16(c.a, c.b);
    EXPECT_EQ(order < 0 ? -1 : order > 0, c.order);
    const int reverse = SignListIndex::CompareAsUTF16(c.b, c.a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0, -c.order);
  }
}

// Whatever the text holds, parsing it asks for at most twice its size:
// names are not copied, nesting is bounded, and the entries are allocated
// once, never grown into a second copy.
TEST(SignListIndexTest, ParseAllocatesAtMostTwiceTheText) {
  if (!test::AllocationsAreSeen()) GTEST_SKIP() << "this build's runtime owns operator new";
  constexpr std::size_t kText = std::size_t{2} << 20;
  const auto members = [](std::size_t bytes, auto name_of) {
    std::string json = "{";
    for (std::size_t i = 0; json.size() + 16 < bytes; ++i) {
      if (i > 0) json += ",";
      json += "\"" + name_of(i) + "\":0";
    }
    return json + "}";
  };
  struct Case {
    const char* what;
    std::string json;
  };
  const Case kShapes[] = {
      {"short names",
       members(kText, [](std::size_t i) {
         std::string name(4, 'a');
         for (std::size_t d = 0; d < 4; ++d, i /= 26) name[d] = static_cast<char>('a' + i % 26);
         return name;
       })},
      {"one empty name many times", members(kText, [](std::size_t) { return std::string(); })},
      {"short names of bytes that are not UTF-8",
       members(kText, [](std::size_t i) {
         return std::string(1 + i % 3, static_cast<char>(0x80 + i % 64));
       })},
      {"one long name", "{\"" + std::string(kText, 'n') + "\":\"s\"}"},
      {"one long name that is not UTF-8", "{\"" + std::string(kText, '\xFF') + "\":0}"},
      {"one long escaped name", "{\"" + [] {
         std::string escaped;
         while (escaped.size() < kText) escaped += "\\u00e9";
         return escaped;
       }() + "\":0}"},
      {"nesting that never closes", "{\"a\":" + std::string(kText, '[')},
  };
  for (const Case& c : kShapes) {
    SCOPED_TRACE(c.what);
    std::string text = c.json;
    const std::size_t size = text.size();
    std::size_t peak = 0;
    {
      test::AllocationMeter meter;
      const SignListIndex index = SignListIndex::Parse(std::move(text));
      peak = meter.PeakBytes();
    }
    EXPECT_LE(peak, 2 * size);
  }
}

}  // namespace
}  // namespace tolvane
