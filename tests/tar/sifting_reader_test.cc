// An archive scanned through chunks read ahead on helper threads must open
// exactly as one scanned header by header: the same result, the same reason
// for a failure and the same members, whatever the chunks, the helpers and
// the members' sizes (which move the scan between reading ahead and reading
// single headers).
#include "tar/sifting_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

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

TEST(SiftingReaderTest, ArchivesOpenAsWhenScannedHeaderByHeader) {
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
  int count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "a" + std::to_string(count++) + ".tar";
    test::WriteFile(dir.Child(name), c.bytes);
    const base::FilePath path = dir.ChildFilePath(name);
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
