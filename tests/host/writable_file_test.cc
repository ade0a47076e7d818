// base::WritableFile and base::WriteNewFile: a new file or nothing, never
// one written over; failures name the file and keep the system's reason.
#include "base/writable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/private_file.h"
#include "support/os_errors.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"


namespace base {
namespace {

using tolvane::test::kFileExists;
using tolvane::test::kFolderNotFound;

using tolvane::test::ReadFile;
using tolvane::test::ScopedTempDir;
using tolvane::test::WriteFile;

TEST(WritableFileTest, WritesANewFileWhole) {
  ScopedTempDir dir;
  std::string bytes = "first part, ";
  bytes += std::string(3, '\0') + "then binary\r\n";
  for (const WritableFile::Access access :
       {WritableFile::Access::kDefault, WritableFile::Access::kOwnerOnly}) {
    const std::string name =
        access == WritableFile::Access::kDefault ? "a" : "b";
    WritableFile file;
    ASSERT_TRUE(
        WritableFile::Create(dir.ChildFilePath(name), access, &file).ok());
    EXPECT_TRUE(file.Append(bytes.substr(0, 5)).ok());
    EXPECT_TRUE(file.Append(StringPiece()).ok());
    EXPECT_TRUE(file.Append(bytes.substr(5)).ok());
    EXPECT_TRUE(file.Close().ok());
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(ReadFile(dir.Child(name)), bytes) << name;
  }
}

// Whatever is at the path stays as it was, and the failure says why.
TEST(WritableFileTest, NeverWritesOverWhatIsThere) {
  ScopedTempDir dir;
  WriteFile(dir.Child("taken"), "keep me");
  std::filesystem::create_directories(dir.Child("folder"));
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    WritableFile file;
    const Status created = WritableFile::Create(
        dir.ChildFilePath(name), WritableFile::Access::kDefault, &file);
    EXPECT_FALSE(created.ok());
    EXPECT_FALSE(file.IsValid());
    EXPECT_NE(created.ToString().find(name), std::string::npos)
        << created.ToString();
    file.Discard();  // Removes only what Create made: nothing.
    const Status written = WritePrivateFile(dir.ChildFilePath(name), "new");
    EXPECT_FALSE(written.ok());
  }
  EXPECT_EQ(ReadFile(dir.Child("taken")), "keep me");
  EXPECT_TRUE(std::filesystem::is_directory(dir.Child("folder")));
  const Status again = WriteNewFile(dir.ChildFilePath("taken"), "new",
                                    WritableFile::Access::kDefault);
  EXPECT_EQ(again.os_error(), kFileExists) << again.ToString();
}

// The system would take the name up to the NUL, and make another file.
TEST(WritableFileTest, ANameWithANulMakesNoFile) {
  ScopedTempDir dir;
  WritableFile file;
  const Status created = WritableFile::Create(
      dir.ChildFilePath(std::string("a\0b", 3)), WritableFile::Access::kDefault, &file);
  EXPECT_FALSE(created.ok());
  EXPECT_FALSE(file.IsValid());
  EXPECT_FALSE(std::filesystem::exists(dir.Child("a")));
}

TEST(WritableFileTest, FailureKeepsTheSystemsReasonAndNamesTheFile) {
  ScopedTempDir dir;
  const FilePath path = dir.ChildFilePath("missing-folder/file");
  const Status status = WriteNewFile(path, "x", WritableFile::Access::kDefault);
  EXPECT_EQ(status.code(), Status::Code::kNotFound);
  EXPECT_EQ(status.os_error(), kFolderNotFound);
  EXPECT_EQ(status.ToString(), path.AsUTF8Unsafe() + ": cannot create: " +
                                   Status::OsErrorText(kFolderNotFound));
}

TEST(WritableFileTest, DiscardRemovesTheFileItMade) {
  ScopedTempDir dir;
  for (const bool close_first : {false, true}) {
    WritableFile file;
    ASSERT_TRUE(WritableFile::Create(dir.ChildFilePath("part"),
                                     WritableFile::Access::kDefault, &file)
                    .ok());
    ASSERT_TRUE(file.Append("half of it").ok());
    if (close_first) {
      ASSERT_TRUE(file.Close().ok());
    }
    file.Discard();
    EXPECT_FALSE(std::filesystem::exists(dir.Child("part"))) << close_first;
  }
  // A moved-from file has nothing to remove; the one moved into does.
  WritableFile first;
  ASSERT_TRUE(WritableFile::Create(dir.ChildFilePath("moved"),
                                   WritableFile::Access::kDefault, &first)
                  .ok());
  WritableFile second = std::move(first);
  // A moved-from file is left not open and without a path, by its contract.
  first.Discard();  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(std::filesystem::exists(dir.Child("moved")));
  second.Discard();
  EXPECT_FALSE(std::filesystem::exists(dir.Child("moved")));
}

}  // namespace
}  // namespace base
