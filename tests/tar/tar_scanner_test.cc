// The index built from an archive's bytes as a check reads them, in blocks of
// any size, or from the headers sifted out of chunks read ahead, must be
// exactly the one a scan of the file itself builds.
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
#include "tar/tar_header.h"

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

// Writes `bytes` to a file of its own in `dir`.
base::FilePath WriteArchive(test::ScopedTempDir* dir, const std::string& bytes) {
  static int count = 0;
  const std::string name = "a" + std::to_string(count++) + ".tar";
  test::WriteFile(dir->Child(name), bytes);
  return dir->ChildFilePath(name);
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
  for (const TarEntry& entry : index.entries()) {
    const std::string name(index.NameOf(entry));
    outcome.members[name] = {entry.dataOffset, entry.size};
    EXPECT_EQ(index.Find(name), &entry) << name;
  }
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

// As a scan that reads ahead feeds it: the headers sifted from the chunk of
// `chunk` bytes the next header lies in, and a block that did not pass as a
// header as it is.
Outcome FedSifted(const std::string& bytes, std::size_t chunk) {
  TarScanner scanner(TarArchive::kRegularFileMask);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<int64_t>(bytes.size());
  SiftedHeaders sifted;
  while (!scanner.IsDone() && scanner.NextHeaderOffset() < size) {
    const int64_t at = scanner.NextHeaderOffset();
    const int64_t begin = at / static_cast<int64_t>(chunk) * static_cast<int64_t>(chunk);
    SiftHeaders(begin, data + begin,
                static_cast<std::size_t>(std::min<int64_t>(chunk, size - begin)),
                TarArchive::kRegularFileMask, &sifted);
    scanner.FeedSifted(sifted);
    if (scanner.IsDone() || scanner.NextHeaderOffset() != at) continue;
    scanner.Feed(at, data + at,
                 static_cast<std::size_t>(std::min<int64_t>(kBlock, size - at)));
    // A block cut short by the end of the file waits for bytes that never come.
    if (!scanner.IsDone() && scanner.NextHeaderOffset() == at) break;
  }
  const bool reached_end = scanner.Finish();
  return Collect(reached_end, *scanner.TakeIndex());
}

TEST(TarScannerTest, AnyPieceSizeGivesTheIndexOfAScanOfTheFile) {
  std::string bad_header = Member("bad", 3);
  bad_header[0] ^= 1;
  // Member data holding a block that passes as a header, on a block
  // boundary of the file.
  const std::string lookalike = MakeTarHeader("holder", '0', 2 * kBlock) +
                                MakeTarHeader("inside", '0', 1) +
                                std::string(kBlock, 'd');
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
      {"a name again, members behind it",
       Member("a", 1) + Member("b", 2) + Member("a", 3) + Member("c", 4) +
           Member("d", 600)},
      {"member data that looks like headers", lookalike + Member("after", 2)},
      {"a member across many blocks", Member("a", 1) + Member("big", 9000) +
                                          Member("b", 0) + kZeroBlock},
  };
  test::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TarArchive archive;
    const bool opened = archive.Open(WriteArchive(&dir, c.bytes).AsUTF8Unsafe(),
                                     TarArchive::kRegularFileMask);
    Outcome expected{opened, {}};
    archive.ForEachMember([&](std::string_view member, const TarEntry& entry) {
      expected.members[std::string(member)] = {entry.dataOffset, entry.size};
    });
    for (const std::size_t piece : {1u, 7u, 511u, 512u, 513u, 4096u, 1u << 20})
      EXPECT_TRUE(FedInPieces(c.bytes, piece) == expected) << "pieces of " << piece;
    for (const std::size_t chunk : {512u, 1536u, 4096u, 1u << 20})
      EXPECT_TRUE(FedSifted(c.bytes, chunk) == expected) << "chunks of " << chunk;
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

std::string SmallMembers(const std::string& prefix, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += Member(prefix + std::to_string(i), static_cast<std::size_t>(i % 1300));
  return bytes;
}

struct Opened {
  bool ok = false;
  std::string status;
  std::map<std::string, std::pair<uint32_t, int32_t>> members;  // offset, size
  bool operator==(const Opened& other) const {
    return ok == other.ok && status == other.status && members == other.members;
  }
};

// Opens the archive at `path`; with `helpers` >= 0 reading ahead in chunks
// of `chunk` bytes with that many helpers.
Opened Open(const base::FilePath& path, int helpers, std::size_t chunk) {
  TarArchive archive;
  if (helpers >= 0) archive.SetSiftingForTesting(helpers, chunk);
  Opened opened;
  opened.ok = archive.Open(base::File(path), TarArchive::kRegularFileMask);
  opened.status = archive.open_status().ToString();
  archive.ForEachMember([&](std::string_view name, const TarEntry& entry) {
    opened.members[std::string(name)] = {entry.dataOffset, entry.size};
  });
  return opened;
}

// An archive scanned through chunks read ahead on helper threads opens
// exactly as one scanned header by header: the same result, the same reason
// for a failure and the same members, whatever the chunks, the helpers and
// the members' sizes (which move the scan between reading ahead and reading
// single headers).
TEST(TarScannerTest, ArchiveReadAheadOpensAsScannedHeaderByHeader) {
  std::string bad_header = Member("bad", 3);
  bad_header[0] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"many small members", SmallMembers("a", 400) + kZeroBlock + kZeroBlock},
      {"small members, a large one, small ones again",
       SmallMembers("a", 60) + Member("large", 200000) + SmallMembers("b", 60)},
      {"a bad header among small members",
       SmallMembers("a", 100) + bad_header + SmallMembers("b", 10)},
      {"junk behind the end marker",
       SmallMembers("a", 50) + kZeroBlock + SmallMembers("b", 50)},
      {"member data that looks like headers",
       SmallMembers("a", 20) + MakeTarHeader("holder", '0', 3 * kBlock) +
           MakeTarHeader("inside", '0', 1) + std::string(2 * kBlock, 'd') +
           SmallMembers("b", 20)},
      {"names again, other types among them",
       SmallMembers("a", 30) + Member("dir/", 0, '5') + SmallMembers("a", 30) +
           Member("z", 9)},
      {"cut inside a member", SmallMembers("a", 40) + MakeTarHeader("cut", '0', 5000)},
      {"cut inside a header", SmallMembers("a", 40) + std::string(300, 'x')},
  };
  test::ScopedTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const base::FilePath path = WriteArchive(&dir, c.bytes);
    const Opened expected = Open(path, -1, 0);
    ASSERT_FALSE(expected.members.empty());
    for (const int helpers : {0, 1, 3}) {
      for (const std::size_t chunk : {kBlock, 3 * kBlock, std::size_t{64} * 1024}) {
        EXPECT_TRUE(Open(path, helpers, chunk) == expected)
            << helpers << " helpers, chunks of " << chunk;
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
