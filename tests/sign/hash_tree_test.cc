// An archive's hash tree: built as the layout describes (checked against
// hashes computed here from that description alone), and read back member
// by member with every byte checked, when files change in place too.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/sha256.h"
#include "sign/archive_hash_tree.h"
#include "sign/catalog_format.h"
#include "sign/hash_tree_builder.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

namespace tolvane {
namespace {

using base::Status;
using Trust = ArchiveHashTree::Trust;

// The member sizes and ranges below sit around this number, and changing it shifts the leaf and
// group numbers that the tests spell out.
constexpr uint32_t kChunk = 4096;

// The tree as the layout describes it, hashed one by one here.
struct ReferenceTree {
  std::string leaves, groups, root;
};

// Leaves run on across members, so a group of 16 can hold leaves of several members, and an empty
// member adds none. The byte put before the hashed data (0 for a chunk, 1 for a group, 2 for the
// root) keeps a hash of one level from passing for one of another.
ReferenceTree HashByHand(const std::vector<std::string>& members) {
  ReferenceTree tree;
  // The zero prefix needs std::string(1, '\0'), because a plain literal would convert to an empty
  // string and drop the byte. Chunks stop at the end of a member: 4097 bytes give one leaf over
  // 4096 bytes and one over the last byte.
  for (const std::string& data : members)
    for (std::size_t at = 0; at < data.size(); at += kChunk)
      tree.leaves += base::SHA256HashString(std::string(1, '\0') + data.substr(at, kChunk));
  // Sixteen hashes of 32 bytes make a step of 512; substr shortens the last group, so 45 leaves
  // give groups of 16, 16 and 13.
  for (std::size_t at = 0; at < tree.leaves.size(); at += 16 * 32)
    tree.groups += base::SHA256HashString("\x01" + tree.leaves.substr(at, 16 * 32));
  tree.root = base::SHA256HashString("\x02" + tree.groups);
  return tree;
}

// Since 131 * 4096 is a multiple of 256, the first term repeats in each chunk. Adding i / 4096
// shifts it by one per chunk, so neighbouring chunks differ and a read that mixed them up would
// show.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7 + i / 4096) & 0xFF);
  return bytes;
}

// Members of 0, 1, 4096, 4097 and 21 chunks, then 20 of one chunk: 45
// leaves in three groups; the long member spans the first two.
std::vector<std::string> MemberData() {
  // Member 0 has no leaf, member 1 has leaf 0, member 2 leaf 1, member 3 leaves 2 and 3, member 4
  // leaves 4 to 24, and each later member n has leaf 20 + n. The expected sets below rest on this
  // numbering.
  std::vector<std::string> data = {"", Pattern(1, 1), Pattern(4096, 2), Pattern(4097, 3),
                                   Pattern(20 * 4096 + 7, 4)};
  for (int i = 0; i < 20; ++i) data.push_back(Pattern(100 + static_cast<std::size_t>(i), 10 + i));
  return data;
}

// Opening for both in and out keeps the rest of the file, where out alone would empty it. The
// stream closes on return, which flushes the bytes before the caller reads through another handle.
// A failed ASSERT leaves this helper only, not the test.
void Overwrite(const std::filesystem::path& path, int64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

void Truncate(const std::filesystem::path& path, uint64_t size) {
  std::filesystem::resize_file(path, size);
}

// An archive laid out as tar lays out members (a block before each, data
// padded to 512 bytes) and a catalog file holding only its tree's hashes,
// behind 100 bytes of something else.
class HashTreeTest : public testing::Test {
 protected:
  static constexpr int64_t kGroupsAt = 100;

  // Tests also call this themselves to undo their damage, so it has to start from nothing:
  // members_ grows by push_back and must be cleared first.
  void SetUp() override {
    data_ = MemberData();
    members_.clear();
    std::string archive;
    for (const std::string& member : data_) {
      archive += std::string(512, 'h');
      members_.push_back({"m" + std::to_string(members_.size()),
                          static_cast<uint32_t>(archive.size()),
                          static_cast<uint32_t>(member.size())});
      archive += member;
      archive.resize((archive.size() + 511) / 512 * 512, '\0');
    }
    // A member's size is announced first and then met by the Update calls; the leaves, groups and
    // root are taken after Finish.
    HashTreeBuilder builder(kChunk);
    for (const std::string& member : data_) {
      builder.BeginMember(member.size());
      builder.Update(member.data(), member.size());
    }
    ASSERT_TRUE(builder.Finish());
    tree_ = ReferenceTree{builder.leaves(), builder.groups(), builder.root()};
    test::WriteFile(ArchivePath(), archive);
    // Behind the 100 filler bytes come 3 * 32 = 96 bytes of group hashes, so leaf 0 is at 196 and
    // leaf 40 at 196 + 1280 = 1476.
    test::WriteFile(CatalogPath(), std::string(kGroupsAt, 'c') + tree_.groups + tree_.leaves);
  }

  std::filesystem::path ArchivePath() const { return dir_.Child("a.tar"); }
  std::filesystem::path CatalogPath() const { return dir_.Child("Catalog.bin"); }
  int64_t LeafAt(uint32_t leaf) const {
    return kGroupsAt + static_cast<int64_t>(tree_.groups.size()) + int64_t{leaf} * 32;
  }

  // firstLeaves gets a start for each member and the total at the end: 0, 0, 1, 2, 4, 25 and so on
  // to 45. Member i owns the leaves from entry i up to, not including, entry i + 1, so equal
  // neighbours mean an empty member.
  CatalogFile Entry() const {
    CatalogFile file;
    file.name = "a.tar";
    file.isArchive = true;
    file.digest = tree_.root;
    uint32_t leaves = 0;
    for (const std::string& member : data_) {
      file.firstLeaves.push_back(leaves);
      leaves += static_cast<uint32_t>((member.size() + kChunk - 1) / kChunk);
    }
    file.firstLeaves.push_back(leaves);
    file.groupsOffset = kGroupsAt;
    file.leavesOffset = kGroupsAt + static_cast<int64_t>(tree_.groups.size());
    return file;
  }

  // The entry is gone when this returns, so a loaded tree may not keep the pointer to it. The
  // catalog file is shared instead, because leaf hashes are still read from it later: the tests
  // change them after loading and see reads fail.
  Status Load(Trust trust, std::unique_ptr<ArchiveHashTree>* tree) {
    auto catalog = std::make_shared<base::File>(test::ToFilePath(CatalogPath()));
    CatalogFile file = Entry();
    return ArchiveHashTree::Load(catalog, kChunk, &file, trust, tree);
  }

  Status Read(const ArchiveHashTree& tree, const base::File& archive, std::size_t member,
              std::string* out) const {
    return tree.ReadMember(archive, static_cast<uint32_t>(member), members_[member].dataOffset,
                           members_[member].size, out);
  }

  // The members whose reads fail now.
  std::set<std::size_t> FailingMembers(const ArchiveHashTree& tree) const {
    const base::File archive(test::ToFilePath(ArchivePath()));
    std::set<std::size_t> failing;
    for (std::size_t i = 0; i < data_.size(); ++i) {
      std::string out = "before";
      const Status status = Read(tree, archive, i, &out);
      if (status.ok()) {
        EXPECT_EQ(out, data_[i]) << "member " << i;
      } else {
        failing.insert(i);
        EXPECT_EQ(out, "before") << "a failed read changed the output";
      }
    }
    return failing;
  }

  test::ScopedTempDir dir_;
  std::vector<std::string> data_;
  std::vector<CatalogMember> members_;
  ReferenceTree tree_;
};

TEST_F(HashTreeTest, BuildsTheTreeTheLayoutDescribes) {
  const ReferenceTree expected = HashByHand(data_);
  EXPECT_EQ(tree_.leaves.size(), 45u * 32);
  EXPECT_EQ(tree_.groups.size(), 3u * 32);
  EXPECT_EQ(tree_.leaves, expected.leaves);
  EXPECT_EQ(tree_.groups, expected.groups);
  EXPECT_EQ(tree_.root, expected.root);

  // The same bytes in pieces of any length, and read from the archive.
  HashTreeBuilder pieces(kChunk);
  for (const std::string& member : data_) {
    pieces.BeginMember(member.size());
    // Steps of 1000 put the end of a chunk inside a piece (4096 lies in the fifth), so Update has
    // to split what it is given. The empty member gets no Update.
    for (std::size_t at = 0; at < member.size(); at += 1000)
      pieces.Update(member.data() + at, std::min<std::size_t>(1000, member.size() - at));
  }
  ASSERT_TRUE(pieces.Finish());
  EXPECT_EQ(pieces.root(), expected.root);
  HashTreeBuilder from_file(kChunk);
  const base::File archive(test::ToFilePath(ArchivePath()));
  ASSERT_TRUE(AddArchiveMembers(archive, members_, &from_file).ok());
  ASSERT_TRUE(from_file.Finish());
  EXPECT_EQ(from_file.root(), expected.root);

  // No member at all: the root over no group hash.
  HashTreeBuilder empty(kChunk);
  ASSERT_TRUE(empty.Finish());
  EXPECT_EQ(empty.root(), base::SHA256HashString("\x02"));
}

TEST_F(HashTreeTest, BuilderRefusesAMemberGivenMoreOrFewerBytesThanItsSize) {
  for (const int extra : {-1, 1}) {
    HashTreeBuilder builder(kChunk);
    builder.BeginMember(10);
    builder.Update(data_[4].data(), static_cast<std::size_t>(10 + extra));
    // Beginning another member must not wipe out the earlier fault: Finish still reports it, and
    // the root stays empty.
    builder.BeginMember(0);
    EXPECT_FALSE(builder.Finish()) << extra;
    EXPECT_TRUE(builder.root().empty());
  }
  HashTreeBuilder no_chunks(0);  // Would never end a chunk.
  no_chunks.BeginMember(10);
  no_chunks.Update(data_[4].data(), 10);
  EXPECT_FALSE(no_chunks.Finish());
  HashTreeBuilder builder(kChunk);
  const base::File archive(test::ToFilePath(ArchivePath()));
  std::vector<CatalogMember> past_end = {{"far", 1 << 20, 10}};
  EXPECT_NE(AddArchiveMembers(archive, past_end, &builder).ToString().find("ends inside"),
            std::string::npos);
}

TEST_F(HashTreeTest, ReadsEveryMemberWholeAndInRanges) {
  std::unique_ptr<ArchiveHashTree> tree;
  ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok());
  EXPECT_EQ(tree->MemberCount(), data_.size());
  EXPECT_TRUE(FailingMembers(*tree).empty());

  struct Range {
    std::size_t member;
    uint32_t from, length;
  };
  // Member 4 starts at leaf 4, so its chunk 12 is leaf 16, the first of group 1. The fifth range
  // covers bytes 100 to 65635, chunks 0 to 16, and so needs leaf hashes from two groups.
  const Range kRanges[] = {
      {4, 0, 1},              // The first byte.
      {4, 20 * 4096 + 6, 1},  // The last.
      {4, 4095, 2},           // Across a chunk boundary.
      {4, 4096, 4096},        // One whole chunk.
      {4, 100, 16 * 4096},    // Across the group boundary.
      {3, 4096, 1},           // The short last chunk alone.
      {1, 0, 1},
      {0, 0, 0},              // Nothing.
  };
  const base::File archive(test::ToFilePath(ArchivePath()));
  for (const Range& r : kRanges) {
    const CatalogMember& m = members_[r.member];
    std::string out;
    ASSERT_TRUE(tree->ReadMemberRange(archive, static_cast<uint32_t>(r.member), m.dataOffset,
                                      m.size, r.from, r.length, &out)
                    .ok())
        << r.member << " " << r.from;
    EXPECT_EQ(out, data_[r.member].substr(r.from, r.length)) << r.member << " " << r.from;
  }
}

// A chunk is checked against its leaf hash, and the leaf hashes of a group are checked together
// against the group hash. One changed content byte thus fails one member, while one changed leaf
// hash fails every member with a leaf in that group, even if its own hash is intact.
TEST_F(HashTreeTest, AChangeInPlaceFailsTheReadsOfWhatChangedAndNothingElse) {
  struct Case {
    const char* what;
    bool inCatalog;
    int64_t offset;  // In the archive, or in the catalog.
    std::set<std::size_t> failing;
  };
  const int64_t long_member = members_[4].dataOffset;
  // These offsets are worked out before the loop calls SetUp, which rebuilds members_; they stay
  // right because the layout comes out the same each time.
  const Case kCases[] = {
      {"the one byte of member 1", false, members_[1].dataOffset, {1}},
      {"the last byte of the long member", false, long_member + 20 * 4096 + 6, {4}},
      {"the long member's second chunk", false, long_member + 5000, {4}},
      {"padding behind member 3", false, members_[3].dataOffset + 4097, {}},
      {"a header block", false, members_[2].dataOffset - 10, {}},
      // Leaf 0 is member 1's; group 0 holds leaves 0-15 (members 1 to 4).
      {"member 1's leaf hash", true, LeafAt(0), {1, 2, 3, 4}},
      // Leaf 40 (of member 20) is in group 2, leaves 32-44: members 12-24.
      {"a leaf hash in the last group", true, LeafAt(40) + 31,
       {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
  };
  for (const Case& c : kCases) {
    SetUp();  // Fresh files for each case.
    std::unique_ptr<ArchiveHashTree> tree;
    ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok()) << c.what;
    // This also reads every member once before the change, so the failures after it show that
    // kEveryRead does not rely on an earlier check.
    ASSERT_TRUE(FailingMembers(*tree).empty());
    Overwrite(c.inCatalog ? CatalogPath() : ArchivePath(), c.offset, "\x5a");
    EXPECT_EQ(FailingMembers(*tree), c.failing) << c.what;
  }
}

TEST_F(HashTreeTest, SaysWhatDidNotMatch) {
  std::unique_ptr<ArchiveHashTree> tree;
  ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok());
  const base::File archive(test::ToFilePath(ArchivePath()));
  std::string out;
  Overwrite(ArchivePath(), members_[4].dataOffset + 5000, "\x5a");
  const Status chunk = Read(*tree, archive, 4, &out);
  EXPECT_EQ(chunk.code(), Status::Code::kCorruption);
  EXPECT_NE(chunk.ToString().find("bytes 4096 to 8192 of the member do not match"),
            std::string::npos)
      << chunk.ToString();
  // Member 1's own bytes are untouched, as the damage above is in member 4, so this failure can
  // only come from the leaf hashes.
  Overwrite(CatalogPath(), LeafAt(0), "\x5a");
  const Status leaves = Read(*tree, archive, 1, &out);
  EXPECT_NE(leaves.ToString().find("leaf hashes of group 0"), std::string::npos)
      << leaves.ToString();
}

TEST_F(HashTreeTest, FilesCutShortFailTheReadsBehindTheCut) {
  std::unique_ptr<ArchiveHashTree> tree;
  ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok());
  Truncate(ArchivePath(), members_[24].dataOffset + 1);
  EXPECT_EQ(FailingMembers(*tree), std::set<std::size_t>{24});
  SetUp();
  ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok());
  // A group can be checked only with all its leaf hashes, so losing leaf 44, which is member 24's,
  // fails members 12 to 23 as well.
  Truncate(CatalogPath(), static_cast<uint64_t>(LeafAt(44)));  // Without the last leaf.
  EXPECT_EQ(FailingMembers(*tree),
            (std::set<std::size_t>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}));
}

// Group hashes are checked against the root at load time, and no tree comes out when that fails.
TEST_F(HashTreeTest, LoadRefusesGroupHashesThatDoNotMatchTheRoot) {
  std::unique_ptr<ArchiveHashTree> tree;
  Overwrite(CatalogPath(), kGroupsAt + 32 * 2 + 5, "\x5a");
  const Status changed = Load(Trust::kEveryRead, &tree);
  EXPECT_NE(changed.ToString().find("do not match its root"), std::string::npos)
      << changed.ToString();
  EXPECT_EQ(tree, nullptr);
  Truncate(CatalogPath(), kGroupsAt + 50);
  EXPECT_NE(Load(Trust::kEveryRead, &tree).ToString().find("ends inside the group hashes"),
            std::string::npos);
}

// Where nobody can write to the files while they are open, what was checked
// once is not hashed again: a change made anyway shows in the second read of
// a member read before, and never in the first read of one.
TEST_F(HashTreeTest, TrustingVerifiedBlocksChecksEachMemberOnce) {
  for (const Trust trust : {Trust::kEveryRead, Trust::kOnceVerified}) {
    SetUp();
    std::unique_ptr<ArchiveHashTree> tree;
    ASSERT_TRUE(Load(trust, &tree).ok());
    const base::File archive(test::ToFilePath(ArchivePath()));
    std::string out;
    ASSERT_TRUE(Read(*tree, archive, 2, &out).ok());
    Overwrite(ArchivePath(), members_[2].dataOffset, "\x5a");
    Overwrite(ArchivePath(), members_[3].dataOffset, "\x5a");
    const Status again = Read(*tree, archive, 2, &out);
    EXPECT_EQ(again.ok(), trust == Trust::kOnceVerified);
    // Members 2 and 3 share group 0, so the leaf hashes for member 3 were already checked when
    // member 2 was read. Its own chunks must still be hashed on their first read.
    EXPECT_FALSE(Read(*tree, archive, 3, &out).ok()) << "a first read is always checked";
  }
}

TEST_F(HashTreeTest, RefusesAMemberThatIsNotTheTrees) {
  std::unique_ptr<ArchiveHashTree> tree;
  ASSERT_TRUE(Load(Trust::kEveryRead, &tree).ok());
  const base::File archive(test::ToFilePath(ArchivePath()));
  std::string out;
  const CatalogMember& m = members_[3];
  // firstLeaves has 26 entries for 25 members, so index 25 would find the closing total there and
  // has to be refused as a member.
  EXPECT_EQ(tree->ReadMember(archive, 25, m.dataOffset, m.size, &out).code(),
            Status::Code::kInvalidArgument);
  // A size with another leaf count than the tree has for the member.
  EXPECT_EQ(tree->ReadMember(archive, 3, m.dataOffset, 4096, &out).code(),
            Status::Code::kInvalidArgument);
  // 4000 + 98 is 4098, one byte past the member's 4097.
  EXPECT_EQ(tree->ReadMemberRange(archive, 3, m.dataOffset, m.size, 4000, 98, &out).code(),
            Status::Code::kInvalidArgument);
}

}  // namespace
}  // namespace tolvane
