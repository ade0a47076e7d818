/*
 * Claims the members of real archives for numbered owners and checks which owner each name leads
 * back to. An owner's number is its loader's position in the vector whose address the table is
 * given, so the loaders are appended first and claimed afterwards, in the order that decides who
 * keeps a shared name.
 */
#include "biz/member_owner_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "biz/tar_loader.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

// Gives every name the same hash, so the table can tell names apart only by comparing them, and
// every claim after the first has to get past a collision.
uint64_t CollidingHash(std::string_view) { return 7; }

class MemberOwnerTableTest : public ::testing::Test {
 protected:
  // Appends a loader of an archive holding `names`.
  void AddLoader(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names) files.emplace_back(name, "x");
    // Numbered by the loaders held so far. After loaders_.clear() the count restarts and "a0.tar"
    // is written over, which is why the old loaders are dropped first.
    const std::string file = "a" + std::to_string(loaders_.size()) + ".tar";
    test::WriteFile(dir_.Child(file), test::MakeTar(files));
    auto loader = std::make_shared<CTarLoader>();
    ASSERT_TRUE(loader->Init(dir_.ChildFilePath(file)));
    loaders_.push_back(std::move(loader));
  }

  static std::vector<std::string> Names(int count, const std::string& prefix) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
  }

  test::ScopedTempDir dir_;
  std::vector<std::shared_ptr<CTarLoader>> loaders_;
};

TEST_F(MemberOwnerTableTest, TheFirstOwnerOfANameKeepsIt) {
  // Owners claim in list order, as loaders are appended; sizes cross
  // several growths of the table.
  for (const MemberNameHash hash : {&HashMemberName, &CollidingHash}) {
    loaders_.clear();
    AddLoader(Names(500, "res/"));
    AddLoader(Names(1000, "res/"));  // Half of them new.
    AddLoader(Names(10, "other/"));
    MemberOwnerTable table(&loaders_, hash);
    for (std::size_t owner = 0; owner < loaders_.size(); ++owner)
      table.ClaimAll(owner);
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "res/" + std::to_string(i);
      // The second archive also holds "res/0" to "res/499", but owner 0 claimed them first:
      // "res/499" stays with 0, and "res/500" is the first name to go to 1.
      EXPECT_EQ(table.OwnerOf(name), i < 500 ? 0u : 1u) << name;
    }
    EXPECT_EQ(table.OwnerOf("other/9"), 2u);
    for (const std::string absent : {"res/1000", "res/", "other/10", "", "x"})
      EXPECT_EQ(table.OwnerOf(absent), MemberOwnerTable::kNone) << absent;
  }
}

TEST_F(MemberOwnerTableTest, NamesMatchExactlyByteForByteAndClearForgetsThem) {
  AddLoader({"a", "a/", "A", "\xC3\xA9", "e\xCC\x81"});
  MemberOwnerTable table(&loaders_);
  table.ClaimAll(0);
  for (const std::string name : {"a", "a/", "A", "\xC3\xA9", "e\xCC\x81"})
    EXPECT_EQ(table.OwnerOf(name), 0u) << name;
  EXPECT_EQ(table.OwnerOf(std::string("a\0", 2)), MemberOwnerTable::kNone);
  EXPECT_EQ(table.OwnerOf("E\xCC\x81"), MemberOwnerTable::kNone);
  table.Clear();
  EXPECT_EQ(table.OwnerOf("a"), MemberOwnerTable::kNone);
  table.ClaimAll(0);  // Claimable afresh.
  EXPECT_EQ(table.OwnerOf("a"), 0u);
}

}  // namespace
}  // namespace tolvane
