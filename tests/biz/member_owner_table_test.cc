#include "biz/member_owner_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string> Names(int count, const std::string& prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

TEST(MemberOwnerTableTest, TheFirstOwnerOfANameKeepsIt) {
  // Owners claim in list order, as loaders are appended; sizes cross
  // several growths of the table.
  const auto first = Names(5000, "res/");
  const auto second = Names(10000, "res/");  // Half of them new.
  const auto third = Names(100, "other/");
  MemberOwnerTable table;
  table.Reserve(first.size());  // Growth by claims and by reservation mixed.
  for (const auto& name : first) table.Claim(&name, 0);
  for (const auto& name : second) table.Claim(&name, 1);
  for (const auto& name : third) table.Claim(&name, 2);
  for (int i = 0; i < 10000; ++i)
    EXPECT_EQ(table.OwnerOf(second[i]), i < 5000 ? 0u : 1u) << second[i];
  for (const auto& name : third) EXPECT_EQ(table.OwnerOf(name), 2u);
  for (const std::string absent : {"res/10000", "res/", "other/100", "", "x"})
    EXPECT_EQ(table.OwnerOf(absent), MemberOwnerTable::kNone) << absent;
}

TEST(MemberOwnerTableTest, NamesMatchExactlyByteForByte) {
  const std::vector<std::string> names = {
      "a", "a/", "A", std::string("a\0b", 3), "\xC3\xA9", "e\xCC\x81", ""};
  MemberOwnerTable table;
  for (std::size_t i = 0; i < names.size(); ++i) table.Claim(&names[i], i);
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(table.OwnerOf(names[i]), i);
  EXPECT_EQ(table.OwnerOf(std::string("a\0", 2)), MemberOwnerTable::kNone);
}

TEST(MemberOwnerTableTest, ClearForgetsEveryName) {
  const auto names = Names(100, "n");
  MemberOwnerTable table;
  EXPECT_EQ(table.OwnerOf("n1"), MemberOwnerTable::kNone);
  for (const auto& name : names) table.Claim(&name, 3);
  table.Clear();
  EXPECT_EQ(table.OwnerOf("n1"), MemberOwnerTable::kNone);
  // Claimable afresh, by a new owner.
  table.Claim(&names[1], 4);
  EXPECT_EQ(table.OwnerOf("n1"), 4u);
}

}  // namespace
}  // namespace tolvane
