/*
 * Checks an answer that is exact in one direction only: a name the filter was built from must
 * pass, while an absent one may pass too, but rarely. A filter that holds no names, whether
 * unbuilt, built from an empty index or cleared, lets everything pass.
 */
#include "biz/member_name_filter.h"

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
    std::snprintf(name, sizeof(name), pattern, i);
    index[name].name = name;
  }
  return index;
}

TEST(MemberNameFilterTest, NeverRulesOutANameItWasBuiltFrom) {
  for (const int count : {1, 7, 64, 1000, 20000}) {
    SCOPED_TRACE(count);
    const auto index = Index(count, "res/icons/%06d.png");
    MemberNameFilter filter;
    filter.Build(index);
    for (const auto& member : index)
      EXPECT_TRUE(filter.MayContain(member.first)) << member.first;
  }
}

TEST(MemberNameFilterTest, RulesOutMostAbsentNames) {
  constexpr int kCount = 20000;
  MemberNameFilter filter;
  // The index is a temporary that is gone after this statement, so the queries below must be
  // answered from what the filter itself kept. The two patterns differ in one digit only.
  filter.Build(Index(kCount, "quad0/icons/%06d.png"));
  int passed = 0;
  for (const auto& absent : Index(kCount, "quad1/icons/%06d.png"))
    passed += filter.MayContain(absent.first) ? 1 : 0;
  // About one in a hundred gets through; a tenth would mean a broken filter.
  EXPECT_LT(passed, kCount / 10);
}

TEST(MemberNameFilterTest, EmptyOrClearedFilterRulesOutNothing) {
  MemberNameFilter filter;
  EXPECT_TRUE(filter.MayContain("anything"));
  filter.Build({});
  EXPECT_TRUE(filter.MayContain("anything"));
  filter.Build(Index(100, "a%d"));
  filter.Clear();
  EXPECT_TRUE(filter.MayContain("anything"));
  EXPECT_TRUE(filter.MayContain(""));
}

}  // namespace
}  // namespace tolvane
