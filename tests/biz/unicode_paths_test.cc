// Package folders and member names outside ASCII. On Windows every path is
// UTF-16 end to end (a UTF-8 path through a narrow API would miss these
// folders); elsewhere the UTF-8 bytes reach the file system unchanged.
#include <gtest/gtest.h>

#include <string>

#include "base/bind.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

struct NameCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and made of
  // characters that GoogleTest accepts there, such as ASCII letters and digits.
  const char* label;
  const char* folder;  // UTF-8
  const char* member;  // UTF-8
};

// Latin with diacritics, CJK, and a character outside the BMP (a UTF-16
// surrogate pair).
const NameCase kNameCases[] = {
    {"Latin", "Pak\xC3\xA9t \xC3\x85rhus", "d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt"},
    {"Cjk", "\xE8\xB5\x84\xE6\xBA\x90\xE5\x8C\x85",
     "\xE5\x9B\xBE\xE7\x89\x87/\xE5\x90\x8D.png"},
    {"Astral", "emoji \xF0\x9F\x93\xA6", "\xF0\x9F\x8E\xB5.ogg"},
};

class UnicodePathsTest : public ::testing::TestWithParam<NameCase> {
 protected:
  // The callback writes through the address of the local `result`, so this helper relies on Load
  // reporting before it returns.
  OpResult LoadPackage(Tolvane* package, const std::string& folder) {
    package->SetRootPath(test::ToWide(temp_.Child(folder)));
    OpResult result;
    // No test here expects -1, so a Load that never reports fails the caller's check instead of
    // passing for a success.
    result.code = -1;
    package->Load(base::BindRepeating(
        [](OpResult* out, OpResult r) { *out = std::move(r); }, &result));
    return result;
  }

  // Each test gets a new directory, so a package folder exists in it only if that test builds one.
  test::ScopedTempDir temp_;
};

TEST_P(UnicodePathsTest, PackageInANonAsciiFolderLoadsAndServesNonAsciiMembers) {
  const NameCase& names = GetParam();
  // The content includes the member's name, so bytes served from some other source would not
  // match.
  const std::string content = std::string("bytes of ") + names.member;
  test::TestPackage(temp_.Child(names.folder))
      .Add("Manifest.xml", test::MakeManifest("uid-1", names.folder, "1.0"))
      .Add("data.tar", test::MakeTar({{names.member, content}}))
      .WriteSignList();

  Tolvane package;
  const OpResult loaded = LoadPackage(&package, names.folder);
  ASSERT_EQ(loaded.code, kResultOk) << loaded.message;
  // The folder's name is also the name in the manifest, so this checks that the text survives the
  // manifest as UTF-8, separately from the path.
  EXPECT_EQ(package.GetName(), names.folder);
  EXPECT_TRUE(package.HasFile(test::Wide(names.member)));
  std::string bytes;
  const OpResult read = package.SyncGetContext(test::Wide(names.member), bytes);
  EXPECT_EQ(read.code, kResultOk) << read.message;
  EXPECT_EQ(bytes, content);
}

TEST_P(UnicodePathsTest, ListedFileWithANonAsciiNameIsFoundAndChecked) {
  const NameCase& names = GetParam();
  const std::string archive = std::string(names.label) + " \xC3\xA9.tar";
  test::TestPackage(temp_.Child(names.folder))
      .Add(archive, test::MakeTar({{"a.txt", "a"}}))
      .WriteSignList();

  Tolvane package;
  const OpResult loaded = LoadPackage(&package, names.folder);
  ASSERT_EQ(loaded.code, kResultOk) << loaded.message;
  EXPECT_TRUE(package.HasFile(test::Wide("a.txt")));
}

TEST_P(UnicodePathsTest, MissingNonAsciiFolderIsReportedInUtf8) {
  const NameCase& names = GetParam();
  Tolvane package;
  // Nothing created the folder, so Load fails. The path went in as a wide string, yet the message
  // must contain the same UTF-8 bytes as the case.
  const OpResult loaded = LoadPackage(&package, names.folder);
  EXPECT_EQ(loaded.code, kResultPackageFailure);
  EXPECT_NE(loaded.message.find(names.folder), std::string::npos)
      << loaded.message;
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodePathsTest,
                         ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
}  // namespace tolvane
