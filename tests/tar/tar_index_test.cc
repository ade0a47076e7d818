// Members go into the look-up table some at a time, and a member whose name
// is taken leaves a gap that the members behind it close: every member kept
// must still be found under its own name, with its own entry, in archive
// order, whatever the hash does with the names.
#include "tar/tar_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

uint64_t EveryNameCollides(std::string_view) { return 0x5555; }

std::vector<std::string> Numbered(int count, int distinct) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("res/" + std::to_string(i % distinct));
  return names;
}

TEST(TarIndexTest, KeepsTheFirstMemberOfEachNameAndFindsEveryOne) {
  std::vector<std::string> flood(9000, "same");
  flood.insert(flood.begin() + 3, "early");
  flood.push_back("late");
  const struct {
    const char* what;
    std::vector<std::string> names;
  } cases[] = {
      {"no name twice", Numbered(50, 50)},
      {"a name again, members behind it", {"a", "b", "a", "c", "d", "b", "e"}},
      {"names again after the first thousands", Numbered(12000, 7000)},
      {"one name flooding the archive", flood},
      {"empty and binary names", {"", std::string("a\0b", 3), "", "x"}},
  };
  for (const MemberNameHash hash : {&HashMemberName, &EveryNameCollides}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      TarIndex index(hash);
      // The first member of each name, by name: its place in archive order
      // and its data offset.
      std::map<std::string, std::pair<std::size_t, uint32_t>> first;
      std::vector<std::string> kept;
      for (std::size_t i = 0; i < c.names.size(); ++i) {
        const auto offset = static_cast<uint32_t>((i + 1) * 512);
        index.Add(HashedName(c.names[i]), offset, static_cast<int32_t>(i), '0');
        if (first.emplace(c.names[i], std::make_pair(kept.size(), offset)).second)
          kept.push_back(c.names[i]);
      }
      index.Complete();
      ASSERT_EQ(index.size(), kept.size());
      for (std::size_t position = 0; position < kept.size(); ++position) {
        const std::string& name = kept[position];
        ASSERT_EQ(index.NameAt(position), name) << position;
        const TarEntry* entry = index.Find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry, &index.entries()[position]) << name;
        EXPECT_EQ(entry->dataOffset, first[name].second) << name;
        EXPECT_EQ(index.NameOf(*entry), name);
      }
      EXPECT_FALSE(index.Contains("never added"));
    }
  }
}

}  // namespace
}  // namespace tolvane
