// The index built from an archive's bytes as a check reads them, in blocks of
// any size, must be exactly the one a scan of the file itself builds.
#include "tar/tar_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "authoring/tar_writer.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tar/tar_archive.h"

namespace tolvane {
namespace {

using authoring::MakeTarHeader;

constexpr std::size_t kBlock = 512;
const std::string kZeroBlock(kBlock, '\0');

std::string Member(const std::string& name, std::size_t size, char type = '0') {
  std::string data(size, 'd');
  data.resize((size + kBlock - 1) / kBlock * kBlock, '\0');
  return MakeTarHeader(name, type, size) + data;
}

struct Outcome {
  bool reachedEnd = false;
  std::map<std::string, std::pair<uint32_t, int32_t>> members;  // offset, size
  bool operator==(const Outcome& other) const {
    return reachedEnd == other.reachedEnd && members == other.members;
  }
};

Outcome Collect(bool reached_end, const TarIndex& index) {
  Outcome outcome{reached_end, {}};
  for (const TarEntry& entry : index.entries())
    outcome.members[std::string(index.NameOf(entry))] = {entry.dataOffset,
                                                         entry.size};
  return outcome;
}

Outcome FedInPieces(const std::string& bytes, std::size_t piece) {
  TarScanner scanner(TarArchive::kRegularFileMask);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    scanner.Feed(static_cast<int64_t>(at), data + at,
                 std::min(piece, bytes.size() - at));
  }
  const bool reached_end = scanner.Finish();
  return Collect(reached_end, *scanner.TakeIndex());
}

TEST(TarScannerTest, AnyPieceSizeGivesTheIndexOfAScanOfTheFile) {
  std::string bad_header = Member("bad", 3);
  bad_header[0] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"end blocks", Member("a", 1) + Member("dir/", 0, '5') + Member("b", 70000) +
                         Member("a", 2) + kZeroBlock + kZeroBlock},
      {"no end blocks", Member("a", 512) + Member("b", 513)},
      {"cut inside a header", Member("a", 10) + std::string(300, 'x')},
      {"member running past the end", Member("a", 1) + MakeTarHeader("b", '0', 9000)},
      {"bad checksum", Member("a", 5) + bad_header + Member("c", 1)},
      {"nothing after the end marker is read",
       Member("a", 5) + kZeroBlock + Member("c", 1)},
      {"empty", ""},
  };
  test::ScopedTempDir dir;
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "a" + std::to_string(count++) + ".tar";
    test::WriteFile(dir.Child(name), c.bytes);
    TarArchive archive;
    const bool opened =
        archive.Open(dir.ChildFilePath(name).AsUTF8Unsafe(), TarArchive::kRegularFileMask);
    Outcome expected{opened, {}};
    archive.ForEachMember([&](std::string_view member, const TarEntry& entry) {
      expected.members[std::string(member)] = {entry.dataOffset, entry.size};
    });
    for (const std::size_t piece : {1u, 7u, 511u, 512u, 513u, 4096u, 1u << 20})
      EXPECT_TRUE(FedInPieces(c.bytes, piece) == expected) << "pieces of " << piece;
  }
}

// An archive opened from a scan of checked bytes serves only those bytes,
// even if the file holds more (or other bytes) by then.
TEST(TarScannerTest, ArchiveOpenedFromAScanReadsWithinTheCheckedLength) {
  test::ScopedTempDir dir;
  // "b" starts inside the checked bytes and ends past them; "c" starts past
  // them. The file holds both whole by the time the archive is opened.
  const std::string bytes = Member("a", 4) + Member("b", 600) + Member("c", 4);
  constexpr int64_t kChecked = 3 * kBlock;  // a's header and data, b's header.
  test::WriteFile(dir.Child("x.tar"), bytes + kZeroBlock);
  TarScanner scanner(TarArchive::kRegularFileMask);
  scanner.Feed(0, reinterpret_cast<const unsigned char*>(bytes.data()), kChecked);
  TarArchive archive;
  ASSERT_TRUE(archive.Open(base::File(dir.ChildFilePath("x.tar")), kChecked,
                           std::move(scanner)));
  std::string out = "kept";
  ASSERT_NE(archive.Find("a"), nullptr);
  EXPECT_TRUE(archive.ReadMember(*archive.Find("a"), &out));
  EXPECT_EQ(out, "dddd");
  // "b" is indexed from its checked header, but its data was not checked.
  ASSERT_NE(archive.Find("b"), nullptr);
  out = "kept";
  EXPECT_FALSE(archive.ReadMember(*archive.Find("b"), &out));
  EXPECT_EQ(out, "kept");
  // "c"'s header was not checked, so it is not there.
  EXPECT_EQ(archive.Find("c"), nullptr);
}

}  // namespace
}  // namespace tolvane
