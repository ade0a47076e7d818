/*
 * Builds tables from generated name indexes and checks that a name is found exactly when the index
 * holds it. A hit must be the address of the entry inside the map given to Build, so each test
 * keeps that map alive while it queries the table.
 */
#include "biz/member_lookup_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace tolvane {
namespace {

std::map<std::string, TarEntry> Index(int count, const char* pattern) {
  std::map<std::string, TarEntry> index;
  char name[64];
  for (int i = 0; i < count; ++i) {
    // The pattern must hold a single integer conversion. The longest name made here,
    // "res/icons/019999.png", has 20 characters, well within the 63 the buffer leaves room for.
    std::snprintf(name, sizeof(name), pattern, i);
    index[name].name = name;
  }
  return index;
}

TEST(MemberLookupTableTest, FindsEveryIndexedEntryAndNothingElse) {
  // Sizes on both sides of each growth of the table.
  for (const int count : {0, 1, 6, 7, 64, 1000, 20000}) {
    SCOPED_TRACE(count);
    const auto index = Index(count, "res/icons/%06d.png");
    MemberLookupTable table;
    ASSERT_TRUE(table.Build(index));
    EXPECT_TRUE(table.IsBuilt());
    for (const auto& member : index)
      EXPECT_EQ(table.Find(member.first), &member.second) << member.first;
    // Each absent name is an indexed one without its last letter, so a match on a shared beginning
    // alone would show up here. With a count of 0 both loops are empty and just the empty name is
    // tried.
    for (const auto& absent : Index(count, "res/icons/%06d.pn"))
      EXPECT_EQ(table.Find(absent.first), nullptr) << absent.first;
    EXPECT_EQ(table.Find(""), nullptr);
  }
}

TEST(MemberLookupTableTest, NamesDifferingOnlyInLengthOrBytesStayApart) {
  std::map<std::string, TarEntry> index;
  const std::string names[] = {"a", "a/", "a/b", std::string("a\0b", 3),
                               "A", "\xC3\xA9", "e\xCC\x81"};
  for (const std::string& name : names) index[name].name = name;
  MemberLookupTable table;
  ASSERT_TRUE(table.Build(index));
  for (const auto& member : index)
    EXPECT_EQ(table.Find(member.first), &member.second);
  // Two bytes long, this name lies between the indexed "a" and "a\0b"; stopping at the NUL would
  // wrongly find "a".
  EXPECT_EQ(table.Find(std::string("a\0", 2)), nullptr);
  EXPECT_EQ(table.Find("b"), nullptr);
}

TEST(MemberLookupTableTest, FindsNothingUntilBuiltAndAfterClear) {
  const auto index = Index(100, "a%d");
  MemberLookupTable table;
  EXPECT_FALSE(table.IsBuilt());
  EXPECT_EQ(table.Find("a1"), nullptr);
  ASSERT_TRUE(table.Build(index));
  EXPECT_NE(table.Find("a1"), nullptr);
  table.Clear();
  EXPECT_FALSE(table.IsBuilt());
  EXPECT_EQ(table.Find("a1"), nullptr);
  // A rebuild from another index forgets the first one's entries.
  const auto other = Index(10, "b%d");
  ASSERT_TRUE(table.Build(other));
  EXPECT_EQ(table.Find("a1"), nullptr);
  EXPECT_EQ(table.Find("b1"), &other.at("b1"));
}

}  // namespace
}  // namespace tolvane
