// The authoring pieces under the pack command: name rules, the manifest
// text, the streamed archive and the staging folder.
#include <gtest/gtest.h>

#include "authoring/manifest_writer.h"
#include "authoring/member_name.h"
#include "authoring/staging_dir.h"
#include "authoring/tar_file_writer.h"
#include "base/utf_string_conversions.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tar/tar_archive.h"

namespace tolvane::authoring {
namespace {

TEST(MemberNameTest, Utf8ValidityFollowsTheStandard) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The second case splits its literal because a hex escape takes in every hex digit behind it:
  // written as one, \x9F and the letter e would be read as the escape \x9Fe, too large for a char.
  const Case cases[] = {
      {"plain/ascii.txt", true},
      {"gr\xC3\xBC\xC3\x9F" "e", true},
      {"\xE6\x97\xA5\xF0\x9F\x98\x80", true},  // 3- and 4-byte forms.
      {"\xFF", false},                        // Never a lead byte.
      {"\xC3", false},                        // Cut short.
      {"\xC0\xAF", false},                    // Overlong '/'.
      {"\xE0\x80\xAF", false},                // Overlong, 3 bytes.
      {"\xED\xA0\x80", false},                // Encoded surrogate.
      {"\xF4\x90\x80\x80", false},            // Past U+10FFFF.
      {"a\x80z", false},                      // Stray continuation.
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// The limit is inclusive, 100 bytes being what the name field of a tar header holds, so the pair
// 100 and 101 pins the edge. The message has to give the length it found.
TEST(MemberNameTest, NameLengthStopsAtOneHundredBytes) {
  EXPECT_TRUE(CheckMemberName(std::string(100, 'n')).ok());
  const base::Status too_long = CheckMemberName(std::string(101, 'n'));
  EXPECT_FALSE(too_long.ok());
  EXPECT_NE(too_long.ToString().find("101 bytes"), std::string::npos);
  // Counted in bytes: 34 three-byte characters are 102 bytes.
  std::string wide;
  // With 33 characters the name would be 99 bytes and fit. A check that counted characters would
  // see 34 and let this one pass.
  for (int i = 0; i < 34; ++i) wide += "\xE6\x97\xA5";
  EXPECT_FALSE(CheckMemberName(wide).ok());
}

// What the library reads back from the manifest writer's text.
TEST(ManifestWriterTest, LibraryReadsBackEscapedTextsUnchanged) {
  // Each text holds something a careless round trip loses: markup characters, outer spaces, and a
  // carriage return, which an XML parser folds into the line feed unless it is written as a
  // character reference. The entries are out of alphabetical order so that sorting them would
  // show.
  ManifestContent content;
  content.uid = "u&<>\"'";
  content.name = "  spaced  ";
  content.version = "line\r\nbreak\ttab";
  content.entries = {{"zeta", "z"}, {"alpha", "\xE6\x97\xA5"}, {"empty", ""}};
  std::string xml;
  ASSERT_TRUE(MakeManifestXml(content, &xml).ok());
  // find gives npos, the largest value, for a tag that is missing. A missing zeta passes here but
  // fails on the next line; a missing alpha is left to the values read back below.
  EXPECT_LT(xml.find("<uid>"), xml.find("<zeta>"));  // Identity first.
  EXPECT_LT(xml.find("<zeta>"), xml.find("<alpha>"));

  test::ScopedTempDir dir;
  test::WriteFile(dir.Child("Manifest.xml"), xml);
  Tolvane package;
  std::string error;
  ASSERT_TRUE(package.ReadManifest(test::ToFilePath(dir.path()), &error)) << error;
  EXPECT_EQ(package.GetUid(), content.uid);
  EXPECT_EQ(package.GetName(), content.name);
  EXPECT_EQ(package.GetVersion(), content.version);
  for (const auto& [name, text] : content.entries) {
    // An entry that the call leaves untouched keeps this text and fails, even where the expected
    // value is empty.
    std::string value = "unset";
    package.GetManifestValue(name, value);
    EXPECT_EQ(value, text) << name;
  }
}

TEST(ManifestWriterTest, RefusesWhatXmlOrTheIdentityCannotCarry) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string version;
    const char* why;
  };
  const Case cases[] = {
      {{{"1st", "x"}}, "1", "name starts with a digit"},
      {{{"a b", "x"}}, "1", "name with a space"},
      {{{"", "x"}}, "1", "empty name"},
      {{{"uid", "x"}}, "1", "entry named like the identity"},
      {{{"a", "1"}, {"a", "2"}}, "1", "entry given twice"},
      {{{"a", "bell\x07"}}, "1", "control character"},
      {{{"a", "\xFF"}}, "1", "text not UTF-8"},
      {{}, "\xC3", "identity not UTF-8"},
  };
  for (const Case& c : cases) {
    // The braces fill the members by position. The uid and name are the same in each case, so a
    // refusal has to come from the version or the entries.
    ManifestContent content{"u", "n", c.version, c.entries};
    std::string xml;
    EXPECT_FALSE(MakeManifestXml(content, &xml).ok()) << c.why;
  }
}

TEST(TarFileWriterTest, StreamedArchiveIndexesWithExactSizesAndBytes) {
  test::ScopedTempDir dir;
  // Sizes on both sides of the 512-byte block: 511 bytes need one byte of padding, 512 need none
  // and 513 need 511. A wrong padding would shift the headers of the members behind it.
  const std::string sizes[] = {"", "1", std::string(511, 'a'), std::string(512, 'b'),
                               std::string(513, 'c')};
  TarFileWriter writer(dir.Child("out.tar"));
  ASSERT_TRUE(writer.Open().ok());
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const auto source = dir.Child("m" + std::to_string(i));
    test::WriteFile(source, sizes[i]);
    ASSERT_TRUE(writer.AddFile("m" + std::to_string(i), source).ok());
  }
  ASSERT_TRUE(writer.Finish().ok());
  EXPECT_EQ(std::filesystem::file_size(dir.Child("out.tar")),
            writer.bytes_written());
  EXPECT_EQ(writer.bytes_written() % 512, 0u);

  TarArchive archive;
  ASSERT_TRUE(archive.Open(dir.Child("out.tar").u8string(),
                           TarArchive::kRegularFileMask));
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const TarEntry* entry = archive.Find("m" + std::to_string(i));
    ASSERT_NE(entry, nullptr);
    std::string bytes;
    ASSERT_TRUE(archive.ReadMember(*entry, &bytes));
    EXPECT_EQ(bytes, sizes[i]);
  }
}

// With no members there are still two zero blocks of 512 at the end. The second sum is four
// headers (2048), data rounded up to whole blocks (0 + 512 + 512 + 1024) and the end (1024), 5120
// in all.
TEST(TarFileWriterTest, ArchiveSizeCountsHeadersPaddingAndEndBlocks) {
  EXPECT_EQ(TarFileWriter::ArchiveSize({}), 1024u);
  EXPECT_EQ(TarFileWriter::ArchiveSize({0, 1, 512, 513}),
            1024u + 4 * 512 + 0 + 512 + 512 + 1024);
}

// A staging folder makes the folders missing above its target, and takes
// back those it made when it is dropped without a commit.
TEST(StagingDirTest, MakesMissingParentsAndTakesThemBackUncommitted) {
  test::ScopedTempDir dir;
  const std::filesystem::path target = dir.Child("a/b/pkg");
  {
    std::unique_ptr<StagingDir> staging;
    ASSERT_TRUE(StagingDir::Create(target, &staging).ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir.Child("a/b")));
    EXPECT_TRUE(std::filesystem::equivalent(staging->path().parent_path(),
                                            dir.Child("a/b")));
  }
  // Checks the topmost folder made, not only the direct parent: both a and a/b were missing before
  // Create.
  EXPECT_FALSE(std::filesystem::exists(dir.Child("a")));

  std::unique_ptr<StagingDir> staging;
  ASSERT_TRUE(StagingDir::Create(target, &staging).ok());
  test::WriteFile(staging->path() / "f", "x");
  ASSERT_TRUE(staging->Commit(false, nullptr).ok());
  // Dropping the object after a commit must leave the target and its parents alone, so the file is
  // read only after this.
  staging.reset();
  EXPECT_EQ(test::ReadFile(target / "f"), "x");

  // A parent that is a file is refused, and nothing is made.
  test::WriteFile(dir.Child("file"), "x");
  EXPECT_FALSE(StagingDir::Create(dir.Child("file/sub/pkg"), &staging).ok());
  EXPECT_EQ(test::ReadFile(dir.Child("file")), "x");
}

}  // namespace
}  // namespace tolvane::authoring
