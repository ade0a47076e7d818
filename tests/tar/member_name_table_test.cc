// Look-ups by name must stay right, and the table bounded, whatever the hash
// does with the names: a seeded hash, or one where every name collides.
#include "tar/member_name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "tar/tar_archive.h"

namespace tolvane {
namespace {

uint64_t EveryNameCollides(std::string_view) { return 0x5555; }

class Names final : public NameSource {
 public:
  explicit Names(std::vector<std::string> names) : names_(std::move(names)) {}
  std::string_view NameOf(uint32_t id) const override { return names_[id]; }
  std::size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
};

TEST(MemberNameTableTest, FindsEveryNameWithAnyHash) {
  std::vector<std::string> list;
  for (int i = 0; i < 20000; ++i) list.push_back("res/" + std::to_string(i));
  list.push_back("res/7");  // A later duplicate: the first keeps the name.
  list.push_back("");
  list.push_back(std::string("a\0b", 3));
  const Names names(list);
  // Each hash, with ids inserted one by one as the table grows, with room
  // made first and each name's process hash handed in, and all at once on
  // helper threads (names made to collide there fall back to one by one).
  enum class Way { kGrowing, kReservedAndHashed, kAllAtOnce };
  for (const MemberNameHash hash : {&HashMemberName, &EveryNameCollides})
  for (const Way way : {Way::kGrowing, Way::kReservedAndHashed, Way::kAllAtOnce}) {
    SCOPED_TRACE(static_cast<int>(way));
    MemberNameTable table(&names, hash);
    if (way == Way::kAllAtOnce) {
      std::vector<MemberNameTable::HashedId> items;
      for (uint32_t id = 0; id < names.size(); ++id)
        items.push_back({static_cast<uint32_t>(HashMemberName(names.NameOf(id))), id});
      EXPECT_EQ(table.InsertAll(items.data(), items.size(), 3), 1u);
    }
    if (way == Way::kReservedAndHashed) table.Reserve(names.size());
    for (uint32_t id = 0; way != Way::kAllAtOnce && id < names.size(); ++id) {
      const bool added = way == Way::kReservedAndHashed
                             ? table.Insert(id, HashedName(names.NameOf(id)))
                             : table.Insert(id);
      EXPECT_EQ(added, id != 20000) << id;
    }
    EXPECT_EQ(table.size(), names.size() - 1);
    // Names made to collide move the table to its ordered form; the seeded
    // hash keeps it hashed.
    EXPECT_EQ(table.IsOrdered(), hash == &EveryNameCollides);
    for (uint32_t id = 0; id < names.size(); ++id) {
      const auto found = table.Find(names.NameOf(id));
      ASSERT_TRUE(found.has_value()) << id;
      EXPECT_EQ(*found, id == 20000 ? 7u : id);
    }
    for (const std::string& absent :
         {std::string("res/20000"), std::string("res/"), std::string("a"),
          std::string("a\0", 2)})
      EXPECT_FALSE(table.Find(absent).has_value()) << absent;
    // A view of nothing may hold no pointer at all; it names the empty name.
    EXPECT_EQ(table.Find(std::string_view()), table.Find(std::string("")));
    table.Clear();
    EXPECT_FALSE(table.Find("res/1").has_value());
    EXPECT_TRUE(table.Insert(1));
    EXPECT_EQ(table.Find("res/1"), 1u);
  }
}

// The same through an archive whose member names all collide.
TEST(MemberNameTableTest, ArchiveOfCollidingNamesIndexesAndReadsEveryMember) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 3000; ++i)
    files.emplace_back("m" + std::to_string(i), std::to_string(i * 3));
  files.emplace_back("m5", "later duplicate");
  test::ScopedTempDir dir;
  test::WriteFile(dir.Child("a.tar"), test::MakeTar(files));
  TarArchive archive;
  archive.SetNameHashForTesting(&EveryNameCollides);
  ASSERT_TRUE(archive.Open(dir.ChildFilePath("a.tar").AsUTF8Unsafe(),
                           TarArchive::kRegularFileMask));
  EXPECT_EQ(archive.MemberCount(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    const TarEntry* entry = archive.Find("m" + std::to_string(i));
    ASSERT_NE(entry, nullptr) << i;
    std::string bytes;
    ASSERT_TRUE(archive.ReadMember(*entry, &bytes));
    EXPECT_EQ(bytes, std::to_string(i * 3));
  }
}

}  // namespace
}  // namespace tolvane
