/*
 * Builds small tar archives in memory, writes them to a temporary folder and checks what
 * TarArchive indexes, reads and reports for them. The helpers make a valid member first; tests
 * that need an odd header change a field and then write a matching or a deliberately wrong
 * checksum, so that only the intended rule is at work. The fixture holds one archive for tests
 * with a single file, while tests that run through a table make a new archive per case, since an
 * open one refuses another Open. Outside Windows, archives written by GNU tar are checked as well.
 */
#include "tar/tar_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "authoring/tar_writer.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

namespace tolvane {
namespace {

using authoring::MakeTarHeader;

constexpr std::size_t kBlock = 512;
// The size field is 12 bytes wide and holds octal digits.
constexpr std::size_t kSizeOffset = 124;
// The checksum field is 8 bytes wide, from 148 to 155.
constexpr std::size_t kChecksumOffset = 148;
const std::string kZeroBlock(kBlock, '\0');

// A set hides repeated names and the order of the members, so tests that care about duplicates
// look at MemberCount too.
std::set<std::string> IndexedNames(const TarArchive& archive) {
  std::set<std::string> names;
  archive.ForEachMember([&](std::string_view name, const TarEntry&) {
    names.emplace(name);
  });
  return names;
}

// The member's bytes, or "<unreadable>" when ReadMember fails.
std::string Read(const TarArchive& archive, const std::string& name) {
  const TarEntry* entry = archive.Find(name);
  // Kept apart from "<unreadable>", so a failed comparison shows whether the member was not
  // indexed or could not be read.
  if (entry == nullptr) return "<missing>";
  std::string bytes;
  return archive.ReadMember(*entry, &bytes) ? bytes : "<unreadable>";
}

// The outer remainder keeps full blocks as they are: for 512 bytes, 512 - 0 = 512 and 512 % 512 =
// 0. For 515 bytes it adds 512 - 3 = 509, which makes 1024. Empty data gets no block at all.
std::string Pad(const std::string& data) {
  return data + std::string((kBlock - data.size() % kBlock) % kBlock, '\0');
}

// The header records the real size of the data, not the padded one; the scan has to round it up by
// itself to find the next header.
std::string Member(const std::string& name, const std::string& data,
                   char type = '0') {
  return MakeTarHeader(name, type, data.size()) + Pad(data);
}

// Overwrites a field with `text`, zero-filling the rest of it.
void SetField(std::string* header, std::size_t offset, std::size_t width,
              const std::string& text) {
  // The field is replaced by exactly as many bytes as it had, so the header stays one block long.
  // The recorded checksum no longer fits afterwards; callers must run Rechecksum, or the header is
  // turned down for its sum before the changed field matters.
  ASSERT_LE(text.size(), width);
  header->replace(offset, width, std::string(width, '\0'));
  header->replace(offset, text.size(), text);
}

// The checksum field itself counts as eight spaces, 8 * 32 = 256, whatever it holds. The sum can
// therefore be taken before or after the field is written.
unsigned UnsignedSum(const std::string& header) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksumOffset && i < kChecksumOffset + 8;
    sum += in_field ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum;
}

// The same sum over signed bytes: each byte from 0x80 up counts 256 less than in UnsignedSum. For
// plain ASCII headers the two are equal.
int SignedSum(const std::string& header) {
  int sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksumOffset && i < kChecksumOffset + 8;
    sum += in_field ? ' ' : static_cast<signed char>(header[i]);
  }
  return sum;
}

// Writes `sum` into the checksum field in the printf form `format`, which
// yields at most 8 bytes (a NUL past them is dropped).
void WriteChecksum(std::string* header, const char* format, unsigned sum) {
  // The buffer starts as zeros, so a shorter form is followed by NULs: "%06o" leaves bytes seven
  // and eight NUL. "%08o" fills all eight, and its terminator lands in field[8], which is not
  // copied.
  char field[16] = {};
  std::snprintf(field, sizeof field, format, sum);
  header->replace(kChecksumOffset, 8, std::string(field, 8));
}

// Writes six digits, a NUL and a space. Six digits are enough for any header: 504 bytes of 255 and
// the 256 for the field make 128776, which is 373410 in octal.
void Rechecksum(std::string* header) {
  WriteChecksum(header, "%06o", UnsignedSum(*header));
  (*header)[kChecksumOffset + 7] = ' ';
}

// A test can call OpenBytes with success only once unless it closes archive_ in between.
class TarArchiveTest : public ::testing::Test {
 protected:
  // Writes `bytes` as an archive file and opens it with `type_mask`.
  bool OpenBytes(const std::string& bytes,
                 int32_t type_mask = TarArchive::kRegularFileMask) {
    // The counter gives each file a name of its own, so an archive that is still open never has
    // its file overwritten.
    const std::string name = "archive" + std::to_string(count_++) + ".tar";
    test::WriteFile(dir_.Child(name), bytes);
    return archive_.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(), type_mask);
  }

  // Declared before archive_ and so destroyed after it: the archive is gone by the time the
  // folder's destructor runs.
  test::ScopedTempDir dir_;
  TarArchive archive_;
  int count_ = 0;
};

// The sizes lie around the block edges: 0, 511, 512 and 513 bytes take 0, 1, 1 and 2 blocks, and
// 70000 takes 137. One block too few or too many would make the scan take data for a header or
// miss a member.
TEST_F(TarArchiveTest, StepsOverPaddedDataOfEverySize) {
  const std::size_t sizes[] = {0, 1, 511, 512, 513, 1024, 70000};
  std::string bytes;
  std::vector<std::string> contents;
  for (std::size_t size : sizes) {
    std::string data(size, '\0');
    // The bytes change with the position and the member's size, so a read that starts a few bytes
    // off gives different content.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + size);
    contents.push_back(data);
    bytes += Member("m" + std::to_string(size), data);
  }
  bytes += Member("last", "tail") + kZeroBlock + kZeroBlock;
  ASSERT_TRUE(OpenBytes(bytes));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "m" + std::to_string(sizes[i]);
    EXPECT_EQ(Read(archive_, name), contents[i]) << name;
    EXPECT_EQ(archive_.Find(name)->size, static_cast<int64_t>(sizes[i]));
  }
  EXPECT_EQ(Read(archive_, "last"), "tail");
  // Seven sized members and "last" make eight; a higher count would mean that data was taken for a
  // header.
  EXPECT_EQ(archive_.MemberCount(), std::size(sizes) + 1);
}

TEST_F(TarArchiveTest, AcceptsEveryChecksumForm) {
  struct Case {
    const char* label;
    const char* format;
    char last_byte;  // Written at the field's eighth byte unless NUL.
  };
  // The forms write the same sum with different padding and endings. It has to stay below 8^5 =
  // 32768, because the last form has room for five digits only before its closing space.
  const Case cases[] = {
      {"six digits, NUL, space", "%06o", ' '},
      {"seven digits, NUL", "%07o", '\0'},
      {"eight digits, no terminator", "%08o", '\0'},
      {"leading spaces", "  %05o", ' '},
  };
  for (const Case& c : cases) {
    std::string header = MakeTarHeader("file", '0', 3);
    WriteChecksum(&header, c.format, UnsignedSum(header));
    // Replaces the NUL that WriteChecksum left in the eighth byte.
    if (c.last_byte != '\0') header[kChecksumOffset + 7] = c.last_byte;
    TarArchive archive;
    const std::string name = std::string("sum") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name), header + Pad("abc") + kZeroBlock);
    EXPECT_TRUE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask))
        << c.label;
    EXPECT_EQ(Read(archive, "file"), "abc") << c.label;
  }
}

TEST_F(TarArchiveTest, RejectsChecksumOverSignedBytes) {
  // Three bytes of the name are above 0x7f, so the signed sum is 3 * 256 = 768 lower than the
  // unsigned one. The check below makes sure that the two really differ; with a plain ASCII name
  // this test would prove nothing.
  std::string header = MakeTarHeader("caf\xc3\xa9\xff", '0', 0);
  ASSERT_NE(SignedSum(header), static_cast<int>(UnsignedSum(header)));
  WriteChecksum(&header, "%06o", static_cast<unsigned>(SignedSum(header)));
  EXPECT_FALSE(OpenBytes(Member("before", "kept") + header + kZeroBlock));
  // The archive stays open with the members in front of the bad header.
  EXPECT_TRUE(archive_.IsOpen());
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{"before"});
  EXPECT_EQ(Read(archive_, "before"), "kept");
}

TEST_F(TarArchiveTest, RejectsChecksumThatIsOff) {
  std::string header = MakeTarHeader("file", '0', 0);
  // One too many is enough: the sum has to match exactly. As this is the first header, nothing is
  // left to index.
  WriteChecksum(&header, "%06o", UnsignedSum(header) + 1);
  EXPECT_FALSE(OpenBytes(header + kZeroBlock));
  EXPECT_TRUE(IndexedNames(archive_).empty());
}

TEST_F(TarArchiveTest, ParsesSizeFieldForms) {
  struct Case {
    const char* label;
    std::string field;  // At most 12 bytes.
    std::size_t size;
  };
  // The sizes are octal literals: 0515 is 333 and 01003 is 515. Parsing skips leading spaces and
  // stops at the first byte that is no octal digit, so "0000001003x7" and "000000010038" both give
  // 515, and a field of spaces gives 0.
  const Case cases[] = {
      {"leading spaces", "        515", 0515},
      {"leading spaces, trailing space", "       1003 ", 01003},
      {"no terminator", "000000001003", 01003},
      {"digits end at a non-digit", "0000001003x7", 01003},
      {"digit 8 ends the number", "000000010038", 01003},
      {"no digits", "            ", 0},
  };
  for (const Case& c : cases) {
    std::string header = MakeTarHeader("file", '0', 0);
    SetField(&header, kSizeOffset, 12, c.field);
    Rechecksum(&header);
    // The data is as long as the size the field should give. Finding "next" right behind it shows
    // that the scan stepped by that same size.
    const std::string data(c.size, 'd');
    TarArchive archive;
    const std::string name = std::string("size") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name),
                    header + Pad(data) + Member("next", "n") + kZeroBlock);
    EXPECT_TRUE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask))
        << c.label;
    EXPECT_EQ(Read(archive, "file"), data) << c.label;
    EXPECT_EQ(Read(archive, "next"), "n") << c.label;
  }
}

TEST_F(TarArchiveTest, RejectsSizeThatOverflowsSigned32Bits) {
  // In octal, 20000000000 is 2^31, one more than a signed 32-bit size can hold. The next three are
  // 2^32 - 1, 2^33 - 1 and 2^36 - 1, whose low 32 bits are all ones and would pass for -1 if the
  // value were cut down. The last one fills the field with a space and eleven digits.
  const char* fields[] = {"20000000000", "37777777777", "77777777777",
                          "777777777777", " 20000000000"};
  for (const char* field : fields) {
    std::string header = MakeTarHeader("huge", '0', 0);
    const std::string text(field);
    SetField(&header, kSizeOffset, 12, text.substr(0, 12));
    Rechecksum(&header);
    TarArchive archive;
    const std::string name = std::string("big") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name),
                    Member("before", "b") + header + Member("after", "a"));
    EXPECT_FALSE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                              TarArchive::kRegularFileMask))
        << field;
    EXPECT_TRUE(archive.IsOpen()) << field;
    // Without a usable size there is no telling where the next header starts, so "after" must not
    // be indexed either.
    EXPECT_EQ(IndexedNames(archive), std::set<std::string>{"before"}) << field;
  }
}

TEST_F(TarArchiveTest, LargestSizeIsIndexedButCannotBeReadPastTheEnd) {
  std::string header = MakeTarHeader("huge", '0', 0);
  SetField(&header, kSizeOffset, 12, "17777777777");  // 2^31 - 1.
  Rechecksum(&header);
  // Only 1024 bytes follow the header, yet Open succeeds: the scan does not require a member's
  // data to be there. The shortage shows when that member is read.
  ASSERT_TRUE(OpenBytes(Member("before", "b") + header + std::string(1024, 'x')));
  ASSERT_NE(archive_.Find("huge"), nullptr);
  EXPECT_EQ(archive_.Find("huge")->size, 2147483647);
  std::string output = "untouched";
  EXPECT_FALSE(archive_.ReadMember(*archive_.Find("huge"), &output));
  EXPECT_EQ(output, "untouched");
  EXPECT_EQ(Read(archive_, "before"), "b");
}

TEST_F(TarArchiveTest, MemberCutShortFailsToReadAndLeavesOutputUntouched) {
  // The last header promises 600 bytes; the file holds 100 of them.
  const std::string bytes = Member("intact", "whole") +
                            MakeTarHeader("cut", '0', 600) +
                            std::string(100, 'c');
  ASSERT_TRUE(OpenBytes(bytes));
  ASSERT_TRUE(archive_.Contains("cut"));
  std::string output = "previous";
  // The 100 bytes that are there must not be handed out as a shorter member.
  EXPECT_FALSE(archive_.ReadMember(*archive_.Find("cut"), &output));
  EXPECT_EQ(output, "previous");
  EXPECT_EQ(Read(archive_, "intact"), "whole");
}

TEST_F(TarArchiveTest, HeaderWithoutDataIsIndexedAndUnreadable) {
  // Here the file ends right behind the header, so not even the first byte of data exists.
  ASSERT_TRUE(OpenBytes(Member("intact", "whole") + MakeTarHeader("bare", '0', 5)));
  std::string output = "previous";
  ASSERT_TRUE(archive_.Contains("bare"));
  EXPECT_FALSE(archive_.ReadMember(*archive_.Find("bare"), &output));
  EXPECT_EQ(output, "previous");
  EXPECT_EQ(Read(archive_, "intact"), "whole");
}

TEST_F(TarArchiveTest, MemberTruncatedAfterOpenFailsToRead) {
  ASSERT_TRUE(OpenBytes(Member("intact", "whole") +
                        Member("later", std::string(2000, 'l'))));
  std::error_code error;
  // "intact" takes the first two blocks and the header of "later" the third, so the cut at 1536
  // bytes removes all 2000 bytes of "later" and nothing else. The entry was indexed while they
  // were still there, so the read itself has to notice that they are gone.
  std::filesystem::resize_file(test::Utf8Path(archive_.path()), 3 * kBlock,
                               error);
  // Some platforms refuse to shrink a file that is held open.
  if (error) GTEST_SKIP() << "cannot shrink an open file here";
  std::string output = "previous";
  EXPECT_FALSE(archive_.ReadMember(*archive_.Find("later"), &output));
  EXPECT_EQ(output, "previous");
  EXPECT_EQ(Read(archive_, "intact"), "whole");
}

TEST_F(TarArchiveTest, HeaderCutShortEndsTheScan) {
  // The first 300 bytes include the whole checksum field, but less than a full block counts as the
  // end of the archive and not as a bad header, so Open returns true.
  const std::string partial = MakeTarHeader("partial", '0', 0).substr(0, 300);
  EXPECT_TRUE(OpenBytes(Member("a", "1") + partial));
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{"a"});
}

TEST_F(TarArchiveTest, FirstMemberOfANameWins) {
  // The contents differ in text and length, so a mix of one member's offset with the other's size
  // would show.
  ASSERT_TRUE(OpenBytes(Member("dup", "first") + Member("dup", "second, longer") +
                        kZeroBlock));
  // The later member is dropped from the count as well, not just hidden from Find.
  EXPECT_EQ(archive_.MemberCount(), 1u);
  EXPECT_EQ(Read(archive_, "dup"), "first");
}

TEST_F(TarArchiveTest, StopsAtTheFirstZeroBlock) {
  std::string bad_header = MakeTarHeader("garbage", '0', 0);
  // With six digits, a leading 7 makes the recorded sum at least 7 * 8^5 = 229376, more than any
  // header can add up to. If the scan went on past the zero block, Open would fail here and
  // "hidden" would be indexed.
  bad_header[kChecksumOffset] = '7';
  ASSERT_TRUE(OpenBytes(Member("a", "1") + kZeroBlock + Member("hidden", "h") +
                        bad_header));
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{"a"});
}

TEST_F(TarArchiveTest, EndsWithoutEndMarkerOrContent) {
  struct Case {
    const char* label;
    std::string bytes;
    std::set<std::string> names;
  };
  // Each of these opens without an error. A file without members is a valid, empty archive, and a
  // last member that ends with the file needs no zero block behind it.
  const Case cases[] = {
      {"empty file", "", {}},
      {"zero blocks only", kZeroBlock + kZeroBlock, {}},
      {"one zero byte short of a block", std::string(511, '\0'), {}},
      {"no end marker", Member("a", "1") + Member("b", std::string(512, 'b')),
       {"a", "b"}},
  };
  for (const Case& c : cases) {
    TarArchive archive;
    const std::string name = std::string("end") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name), c.bytes);
    EXPECT_TRUE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask))
        << c.label;
    EXPECT_EQ(IndexedNames(archive), c.names) << c.label;
  }
}

// Opened for the bytes a check read, the archive indexes and serves nothing
// past them, whatever the file holds by now.
TEST_F(TarArchiveTest, OpenedForItsFirstBytesIgnoresTheRest) {
  // "a" takes two blocks and "b" three, so the checked part is 2560 bytes long and "later" starts
  // right behind it.
  const std::string checked = Member("a", "1") + Member("b", std::string(600, 'b'));
  const std::string name = "checked.tar";
  test::WriteFile(dir_.Child(name), checked + Member("later", "unsigned"));
  const struct {
    const char* what;
    int64_t length;
    std::set<std::string> names;
    std::string b;  // What a read of "b" gives.
  } cases[] = {
      {"the checked bytes", static_cast<int64_t>(checked.size()), {"a", "b"},
       std::string(600, 'b')},
      {"cut inside b's data", static_cast<int64_t>(checked.size()) - 512, {"a", "b"},
       "<unreadable>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TarArchive archive;
    ASSERT_TRUE(archive.Open(base::File(dir_.ChildFilePath(name)), c.length,
                             TarArchive::kRegularFileMask));
    EXPECT_EQ(IndexedNames(archive), c.names);
    EXPECT_EQ(Read(archive, "b"), c.b);
  }
}

// Writers that leave out the end blocks (and the padding of the last member)
// end the file exactly where the last member's data ends: that member is
// whole and reads like any other.
TEST_F(TarArchiveTest, ReadsALastMemberWhoseDataEndsAtTheEndOfTheFile) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* name;
    std::string data;
  };
  const std::string block(512, 'b');
  const std::string two_blocks(1024, 't');
  const Case cases[] = {
      {"a whole block, no end blocks", Member("a", "1") + Member("b", block),
       "b", block},
      {"two whole blocks as the only member", Member("t", two_blocks), "t",
       two_blocks},
      {"unpadded data", Member("a", "1") + MakeTarHeader("c", '0', 3) + "abc",
       "c", "abc"},
      {"one unpadded byte", MakeTarHeader("one", '0', 1) + "x", "one", "x"},
      {"block and a bit, unpadded",
       MakeTarHeader("long", '0', 515) + block + "end", "long", block + "end"},
      {"an empty member as the last header", Member("a", "1") +
       MakeTarHeader("empty", '0', 0), "empty", ""},
      // The scan reads that last header alone, outside any read-ahead, and
      // it ends exactly at the end of the file.
      {"an empty last member behind one of 64 KiB",
       Member("big", std::string(std::size_t{64} * 1024, 'g')) +
           MakeTarHeader("empty", '0', 0),
       "empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TarArchive archive;
    const std::string name = std::string("exact") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name), c.bytes);
    ASSERT_TRUE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask));
    // The end of the data may be equal to the end of the file. The member "c" has its data from
    // 1536 to 1539 in a file of 1539 bytes; a check that wanted the end to lie before the file's
    // end would refuse it.
    EXPECT_EQ(Read(archive, c.name), c.data);
  }
}

TEST_F(TarArchiveTest, FullHundredByteNameStopsAtTheField) {
  // The name fills its field and leaves no room for a NUL, so reading on to the next NUL would add
  // bytes of the field behind it.
  const std::string name(100, 'n');
  ASSERT_TRUE(OpenBytes(Member(name, "x") + kZeroBlock));
  // MakeTarHeader puts the mode digits right behind the name field.
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{name});
}

TEST_F(TarArchiveTest, NamesAreComparedExactly) {
  ASSERT_TRUE(OpenBytes(Member("dir/File.txt", "x") + kZeroBlock));
  EXPECT_TRUE(archive_.Contains("dir/File.txt"));
  // Look-ups do no clean-up of paths: a leading "./" or "/", another case, a backslash, a trailing
  // slash or a missing last letter each make a different name.
  for (const char* other :
       {"./dir/File.txt", "/dir/File.txt", "dir/file.txt", "dir\\File.txt",
        "dir/File.txt/", "dir/File.tx"}) {
    EXPECT_FALSE(archive_.Contains(other)) << other;
  }
  // The name has 12 characters, and the thirteenth here is a NUL. A comparison as C strings would
  // stop there and find the member.
  EXPECT_FALSE(archive_.Contains(std::string("dir/File.txt\0", 13)));
}

TEST_F(TarArchiveTest, TypeMaskSelectsMembers) {
  // Each member carries one byte of data, even types that normally have none, such as links and
  // folders. The scan must step over the data of the members it leaves out too, or the next header
  // would be misread.
  const char flags[] = {'0', '\0', '1', '2', '3', '4', '5', '6', '7', 'L', 'x', 'g', 'K'};
  std::string bytes;
  for (char flag : flags)
    bytes += Member(std::string("t") + (flag ? flag : 'N'), "d", flag);
  bytes += kZeroBlock;
  struct Case {
    int32_t mask;
    std::set<std::string> names;
  };
  // Bit n of a mask selects the type digit n, so 0x20 is type '5' and 0x7f is '0' to '6' without
  // '7'. A NUL type counts as '0'. The letter types appear only with kAllTypes, and a mask of 0
  // opens the archive but indexes nothing.
  const Case cases[] = {
      {TarArchive::kRegularFileMask, {"t0", "tN"}},
      {0x20, {"t5"}},
      {0x02 | 0x04, {"t1", "t2"}},
      {0x80 | 0x40 | 0x10 | 0x08, {"t7", "t6", "t4", "t3"}},
      {0x7f, {"t0", "tN", "t1", "t2", "t3", "t4", "t5", "t6"}},
      {TarArchive::kAllTypes,
       {"t0", "tN", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "tL", "tx", "tg", "tK"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    TarArchive archive;
    const std::string name = "mask" + std::to_string(count_++);
    test::WriteFile(dir_.Child(name), bytes);
    ASSERT_TRUE(archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(), c.mask));
    EXPECT_EQ(IndexedNames(archive), c.names) << "mask " << c.mask;
    for (const std::string& indexed : c.names) {
      EXPECT_EQ(Read(archive, indexed), "d") << indexed;
    }
  }
}

TEST_F(TarArchiveTest, EmptyMemberReplacesOutput) {
  ASSERT_TRUE(OpenBytes(Member("empty", "") + Member("full", "bytes") + kZeroBlock));
  std::string output = "old content";
  // A successful read replaces the old text even when there are no bytes to copy; leaving it would
  // look like content of the member.
  EXPECT_TRUE(archive_.ReadMember(*archive_.Find("empty"), &output));
  EXPECT_EQ(output, "");
  output = "old content that is longer";
  EXPECT_TRUE(archive_.ReadMember(*archive_.Find("full"), &output));
  EXPECT_EQ(output, "bytes");
}

TEST_F(TarArchiveTest, OpenWhileOpenChangesNothing) {
  ASSERT_TRUE(OpenBytes(Member("first", "1") + kZeroBlock));
  const std::string first_path = archive_.path();
  // The second file is written, but Open must refuse it before it touches the path, the index or
  // the file in use.
  EXPECT_FALSE(OpenBytes(Member("second", "2") + kZeroBlock));
  EXPECT_EQ(archive_.path(), first_path);
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{"first"});
  EXPECT_EQ(Read(archive_, "first"), "1");
}

TEST_F(TarArchiveTest, CloseThenOpenAnother) {
  ASSERT_TRUE(OpenBytes(Member("first", "1") + kZeroBlock));
  // A copy, because the entry that Find points to belongs to the archive and is not to be used
  // after Close.
  const TarEntry stale = *archive_.Find("first");
  archive_.Close();
  EXPECT_FALSE(archive_.IsOpen());
  EXPECT_FALSE(archive_.Contains("first"));
  std::string output = "kept";
  // The entry's offset and size still look valid, so ReadMember has to check that an archive is
  // open at all.
  EXPECT_FALSE(archive_.ReadMember(stale, &output));
  EXPECT_EQ(output, "kept");
  archive_.Close();  // Harmless twice.
  ASSERT_TRUE(OpenBytes(Member("second", "2") + kZeroBlock));
  EXPECT_EQ(IndexedNames(archive_), std::set<std::string>{"second"});
  EXPECT_EQ(Read(archive_, "second"), "2");
}

TEST_F(TarArchiveTest, MissingFileLeavesArchiveClosed) {
  EXPECT_FALSE(archive_.Open(dir_.ChildFilePath("absent.tar").AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask));
  // Unlike an archive with a bad header, which stays open with the members before it, a file that
  // cannot be opened leaves nothing to use.
  EXPECT_FALSE(archive_.IsOpen());
  EXPECT_EQ(archive_.MemberCount(), 0u);
  // A directory is no archive either.
  EXPECT_FALSE(archive_.Open(dir_.ChildFilePath("").AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask));
  EXPECT_FALSE(archive_.IsOpen());
}

TEST_F(TarArchiveTest, RejectsArchiveOf4GiBOrMore) {
  const std::filesystem::path path = dir_.Child("sparse.tar");
  test::WriteFile(path, Member("a", "1"));
  std::error_code error;
  // The added part reads as zeros, so where the size is accepted the scan ends at the first block
  // behind "a" and does not go through 4 GiB.
  std::filesystem::resize_file(path, uint64_t{1} << 32, error);
  if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here";
  EXPECT_FALSE(archive_.Open(test::ToFilePath(path).AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask));
  // The size is refused before any member is indexed, so here the archive does not stay open.
  EXPECT_FALSE(archive_.IsOpen());
  EXPECT_EQ(archive_.open_status().code(), base::Status::Code::kInvalidArgument);
  EXPECT_EQ(archive_.open_status().context(),
            "the archive holds 4294967296 bytes, 2^32 or more");
  // One block less gives 4294966784 bytes, the largest size in whole blocks below the limit. The
  // same archive_ can be used again because the refused Open left it closed.
  std::filesystem::resize_file(path, (uint64_t{1} << 32) - kBlock, error);
  ASSERT_FALSE(error);
  EXPECT_TRUE(archive_.Open(test::ToFilePath(path).AsUTF8Unsafe(),
                            TarArchive::kRegularFileMask));
  EXPECT_EQ(Read(archive_, "a"), "1");
}

TEST_F(TarArchiveTest, OpenStatusSaysWhyTheScanFailed) {
  std::string bad_sum = MakeTarHeader("file", '0', 0);
  WriteChecksum(&bad_sum, "%06o", UnsignedSum(bad_sum) + 1);
  std::string huge = MakeTarHeader("huge", '0', 0);
  SetField(&huge, kSizeOffset, 12, "20000000000");
  Rechecksum(&huge);
  const std::string before = Member("before", "kept");  // Two blocks.
  struct Case {
    const char* label;
    std::string bytes;
    base::Status::Code code;
    const char* context;
  };
  // The offset in the text is that of the faulty header: 0 for the first one, and 1024 behind the
  // two blocks of `before`.
  const Case cases[] = {
      {"good", before + kZeroBlock, base::Status::Code::kOk, ""},
      {"first header's checksum", bad_sum + kZeroBlock,
       base::Status::Code::kCorruption,
       "the header at offset 0 fails its checksum"},
      {"later header's checksum", before + bad_sum + kZeroBlock,
       base::Status::Code::kCorruption,
       "the header at offset 1024 fails its checksum"},
      {"size too large", before + huge + kZeroBlock,
       base::Status::Code::kCorruption,
       "the header at offset 1024 records a size too large"},
  };
  for (const Case& c : cases) {
    TarArchive archive;
    const std::string name = std::string("why") + std::to_string(count_++);
    test::WriteFile(dir_.Child(name), c.bytes);
    const bool opened = archive.Open(dir_.ChildFilePath(name).AsUTF8Unsafe(),
                                     TarArchive::kRegularFileMask);
    EXPECT_EQ(opened, c.code == base::Status::Code::kOk) << c.label;
    EXPECT_EQ(archive.open_status().code(), c.code) << c.label;
    EXPECT_EQ(archive.open_status().context(), c.context) << c.label;
    // These failures come from the file's contents and not from a system call, so there is no
    // system error to report.
    EXPECT_EQ(archive.open_status().os_error(), 0) << c.label;
  }
}

TEST_F(TarArchiveTest, OpenStatusKeepsTheFilesOwnFailure) {
  const std::string missing = dir_.ChildFilePath("absent.tar").AsUTF8Unsafe();
  ASSERT_FALSE(archive_.Open(missing, TarArchive::kRegularFileMask));
  // A reference to the archive's own status, which the next Open may change, so everything about
  // the missing file is checked before that.
  const base::Status& status = archive_.open_status();
  EXPECT_EQ(status.code(), base::Status::Code::kNotFound);
  EXPECT_NE(status.os_error(), 0);
  EXPECT_EQ(status.ToString(),
            missing + ": " + base::Status::OsErrorText(status.os_error()));

  ASSERT_FALSE(archive_.Open(dir_.ChildFilePath("").AsUTF8Unsafe(),
                             TarArchive::kRegularFileMask));
  // The folder exists, so the code differs from the one for a missing file.
  EXPECT_EQ(archive_.open_status().code(),
            base::Status::Code::kInvalidArgument);
  EXPECT_NE(archive_.open_status().context().find("not a regular file"),
            std::string::npos);

  // A default-made File holds no open file; Open has to report that and not try to read from it.
  EXPECT_FALSE(archive_.Open(base::File(), TarArchive::kRegularFileMask));
  EXPECT_EQ(archive_.open_status().code(),
            base::Status::Code::kInvalidArgument);

  // A good Open clears the last failure; one while open says why it failed.
  ASSERT_TRUE(OpenBytes(Member("first", "1") + kZeroBlock));
  EXPECT_TRUE(archive_.open_status().ok());
  // The status tells of the latest call, so it can hold a failure while the first archive is still
  // open and usable.
  EXPECT_FALSE(OpenBytes(Member("second", "2") + kZeroBlock));
  EXPECT_EQ(archive_.open_status().context(), "an archive is open already");
}

// Archives written by GNU tar in each of its formats, from one small tree.
#if !defined(_WIN32)

bool GnuTarAvailable() {
  // The shell returns the exit status of the last command in the pipe, grep. It is 0 only if the
  // version text names GNU tar, so both a missing tar and another implementation give false.
  return std::system("tar --version 2>/dev/null | grep -q 'GNU tar'") == 0;
}

// Single quotes keep the shell from expanding anything inside. The text itself must not contain a
// single quote.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// 96 + 4 = 100 bytes, the longest name that fits into the header's name field.
const std::string kHundredByteName = std::string(96, 'n') + ".txt";
// 6 + 60 + 1 = 67 bytes, so the folder's own name still fits into the field, while kLongName below
// comes to 117 and does not.
const std::string kLongDir = std::string("split/") + std::string(60, 'D') + "/";
const std::string kLongName = kLongDir + std::string(50, 'f');

// Runs each test once per tar format. SetUp builds the same tree each time and lets the system's
// tar pack it; contents_ records what each regular file must read back as.
class GnuTarTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (!GnuTarAvailable()) GTEST_SKIP() << "GNU tar cannot be run here";
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"empty", 0}, {"one", 1},    {"f511", 511}, {"f512", 512},
        {"f513", 513}, {"big", 70001}, {"sub/nested.txt", 7},
        {kHundredByteName, 100}};
    for (const auto& [name, size] : files) {
      std::string data(size, '\0');
      for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + name.size()) & 0xff);
      test::WriteFile(dir_.Child("root/" + name), data);
      contents_[name] = data;
    }
    namespace fs = std::filesystem;
    // The target is relative to the folder of the link, so it points at root/one. Neither link
    // goes into contents_, as neither is stored as a regular file.
    fs::create_symlink("one", dir_.Child("root/link"));
    fs::create_hard_link(dir_.Child("root/f512"), dir_.Child("root/hard"));
    // The order matters: tar stores the data with the first name of a file and writes later hard
    // links to it as link members. "f512" has to come before "hard", or the tests would find the
    // data under the wrong name.
    std::string members =
        "empty one f511 f512 f513 big sub link hard " + kHundredByteName;
    if (HasLongName()) {
      test::WriteFile(dir_.Child("root/" + kLongName), "long member");
      members += " split";
    }
    // With -C, tar runs from inside root, so members are stored as "one" and not with the
    // temporary folder in front.
    const std::string command = "tar --format=" + std::string(GetParam()) +
                                " -cf " + Quote(ArchivePath()) + " -C " +
                                Quote(dir_.Child("root").string()) + " " +
                                members;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::string Format() const { return GetParam(); }
  // v7 headers cannot hold a name over 100 bytes at all.
  bool HasLongName() const { return Format() != "v7"; }
  std::string ArchivePath() const { return dir_.Child("out.tar").string(); }

  // The name the long member's own header holds: ustar splits it at a slash
  // into prefix and name; gnu and posix keep its first 100 bytes there and
  // the whole name in a header of its own.
  std::string LongMemberHeaderName() const {
    if (Format() == "ustar") return std::string(50, 'f');
    // The first 100 bytes are the 67 of kLongDir and 33 of the 50 letters "f".
    return kLongName.substr(0, 100);
  }

  std::set<std::string> RegularNames() const {
    std::set<std::string> names;
    for (const auto& [name, data] : contents_) names.insert(name);
    if (HasLongName()) names.insert(LongMemberHeaderName());
    return names;
  }

  test::ScopedTempDir dir_;
  std::map<std::string, std::string> contents_;
};

TEST_P(GnuTarTest, IndexesRegularFilesOnly) {
  TarArchive archive;
  ASSERT_TRUE(archive.Open(ArchivePath(), TarArchive::kRegularFileMask));
  // The headers that hold long names or extended records are not regular files and are left out.
  // The long member itself is still indexed, under the name in its own header, since the reader
  // does not join the pieces.
  EXPECT_EQ(IndexedNames(archive), RegularNames());
  for (const auto& [name, data] : contents_)
    EXPECT_EQ(Read(archive, name), data) << name;
  if (HasLongName()) {
    EXPECT_EQ(Read(archive, LongMemberHeaderName()), "long member");
  }
}

TEST_P(GnuTarTest, IndexesEveryHeaderWithAllTypes) {
  TarArchive archive;
  ASSERT_TRUE(archive.Open(ArchivePath(), TarArchive::kAllTypes));
  std::set<std::string> expected = RegularNames();
  // tar ends the names of folders with a slash. "sub/" is there because the folder was given on
  // the command line and tar stores it along with its contents.
  expected.insert({"sub/", "link", "hard"});
  if (HasLongName()) expected.insert({"split/", kLongDir});
  // The fixed name GNU tar gives to the header whose data is the long name.
  if (Format() == "gnu") expected.insert("././@LongLink");
  std::set<std::string> names = IndexedNames(archive);
  if (Format() == "posix") {
    // One extended header per member; how the writer names them varies
    // between versions, but each lies in a "PaxHeaders" folder.
    std::size_t pax_headers = 0;
    // Moves the extended headers out of the set, so that the rest can be compared exactly. erase
    // returns the next position, so the iterator moves on only when nothing was removed.
    for (auto it = names.begin(); it != names.end();) {
      if (it->find("PaxHeaders") == std::string::npos) {
        ++it;
        continue;
      }
      ++pax_headers;
      it = names.erase(it);
    }
    // A lower bound only: folders and links may have extended headers too, beyond the eight
    // regular files in contents_.
    EXPECT_GE(pax_headers, contents_.size());
  }
  EXPECT_EQ(names, expected);
  // Links carry no data; a long-name header's data is the whole name.
  EXPECT_EQ(Read(archive, "hard"), "");
  EXPECT_EQ(Read(archive, "link"), "");
  if (Format() == "gnu") {
    // The recorded size includes a closing NUL, so the data is 117 + 1 = 118 bytes long.
    EXPECT_EQ(Read(archive, "././@LongLink"), kLongName + std::string(1, '\0'));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarTest,
                         ::testing::Values("v7", "ustar", "gnu", "posix"),
                         [](const auto& param_info) {
                           // The format becomes the last part of the test's name. GoogleTest
                           // allows only letters, digits and underscores there, so a format with a
                           // hyphen would need another name.
                           return std::string(param_info.param);
                         });

#endif  // !defined(_WIN32)

}  // namespace
}  // namespace tolvane
