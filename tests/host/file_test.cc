// base::File, base::PathExists and base::ReadFileToString.
#include "base/file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_util.h"
#include "support/os_errors.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace base {
namespace {

using tolvane::test::kFileNotFound;

using tolvane::test::ScopedTempDir;
using tolvane::test::ToFilePath;
using tolvane::test::WriteFile;

// The framework builds a new fixture for each test, so each gets its own folder and tests can
// reuse names such as "digits" without meeting each other's files.
class FileTest : public testing::Test {
 protected:
  // Returns the path of the file just written, so a test can create a file and open it in one
  // expression.
  FilePath Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.Child(name), bytes);
    return dir_.ChildFilePath(name);
  }
  static std::string ReadAt(const File& file, int64_t offset, std::size_t size,
                            int64_t* result) {
    // The buffer has its full size before the read, since Read writes straight into it, and is
    // then cut to what arrived. An error and the end of the file both give an empty string; only
    // *result tells them apart, as -1 and 0.
    std::string buffer(size, '\0');
    *result = file.Read(offset, buffer.data(), size);
    buffer.resize(*result > 0 ? static_cast<std::size_t>(*result) : 0);
    return buffer;
  }

  ScopedTempDir dir_;
};

TEST_F(FileTest, ReadsAtAnyOffsetInAnyOrderAndShortOnlyAtTheEnd) {
  const File file(Write("digits", "0123456789"));
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.GetLength(), 10);
  struct Case {
    int64_t offset;
    std::size_t size;
    int64_t result;
    const char* bytes;
  };
  const Case kCases[] = {
      {6, 3, 3, "678"},   // Later first: no shared position.
      {0, 4, 4, "0123"},
      {3, 4, 4, "3456"},
      {8, 10, 2, "89"},   // Short read at the end of the file.
      {10, 4, 0, ""},     // At the end.
      {50, 4, 0, ""},     // Past it.
      {2, 0, 0, ""},      // Nothing asked.
      {-1, 4, -1, ""},    // A negative offset is an error.
  };
  // All rows use the same open file, so a read that depended on an earlier one would fail here. At
  // offset 8 of 10 bytes, a request for 10 gives 2.
  for (const Case& c : kCases) {
    int64_t result = 0;
    EXPECT_EQ(ReadAt(file, c.offset, c.size, &result), c.bytes) << c.offset;
    EXPECT_EQ(result, c.result) << c.offset;
  }
}

TEST_F(FileTest, MissingAndUnopenedFilesAreInvalidAndReadNothing) {
  const File missing(dir_.ChildFilePath("missing"));
  const File unopened;
  // A failed open and a File that was never opened must look the same to callers.
  for (const File* file : {&missing, &unopened}) {
    EXPECT_FALSE(file->IsValid());
    int64_t result = 0;
    ReadAt(*file, 0, 4, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(file->GetLength(), -1);
  }
}

TEST_F(FileTest, MovingHandsTheOpenFileOver) {
  File first(Write("data", "abc"));
  File second(std::move(first));
  EXPECT_FALSE(first.IsValid());  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(second.IsValid());
  File third;
  // Move assignment is separate code from the move construction above, so the handle goes through
  // both before it is read.
  third = std::move(second);
  int64_t result = 0;
  EXPECT_EQ(ReadAt(third, 1, 2, &result), "bc");
  third.Close();
  EXPECT_FALSE(third.IsValid());
}

TEST_F(FileTest, ADirectoryIsRefused) {
  const FilePath path = dir_.ChildFilePath("folder");
  std::filesystem::create_directories(dir_.Child("folder"));
  EXPECT_TRUE(PathExists(path));
  EXPECT_FALSE(File(path).IsValid());
  // Filled beforehand so that the check below proves a failed read clears the output and does not
  // merely leave it alone.
  std::string contents = "stale";
  EXPECT_FALSE(ReadFileToString(path, &contents));
  EXPECT_TRUE(contents.empty());
}

#if !defined(_WIN32)
// Opening a FIFO with no writer would block for ever; it must be refused at
// once instead.
TEST_F(FileTest, AFifoIsRefusedWithoutBlocking) {
  const std::string path = dir_.Child("fifo").string();
  // The mode lets the owner read and write, so a refusal is not put down to missing permissions.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const FilePath fifo = FilePath::FromUTF8Unsafe(path);
  EXPECT_TRUE(PathExists(fifo));
  EXPECT_FALSE(File(fifo).IsValid());
  std::string contents = "stale";
  EXPECT_FALSE(ReadFileToString(fifo, &contents));
  EXPECT_TRUE(contents.empty());
}
#endif

TEST_F(FileTest, OpenSaysWhyAFileDoesNotOpen) {
  std::filesystem::create_directories(dir_.Child("folder"));
  struct Case {
    std::string name;
    Status::Code code;
    int64_t os_error;  // -1: none kept.
  };
  const Case kCases[] = {
      {"missing", Status::Code::kNotFound, kFileNotFound},
      {"folder", Status::Code::kInvalidArgument, -1},
      // Names nothing, although the OS would open "other" for it.
      {std::string("other\0junk", 10), Status::Code::kNotFound, kFileNotFound},
  };
  for (const Case& c : kCases) {
    const FilePath path = dir_.ChildFilePath(c.name);
    // The file "other" has two uses. It makes `file` start out open, so that IsValid turning false
    // shows the failed Open let go of it, and it gives the row with the embedded NUL a real file
    // that a path cut at the NUL would reach.
    File file(Write("other", "held"));  // Open fails leaving it not open.
    const Status status = File::Open(path, File::Sharing::kAllowWriters, &file);
    EXPECT_FALSE(file.IsValid()) << c.name;
    EXPECT_EQ(status.code(), c.code) << c.name;
    // Rows with an OS error expect its number and text in the status. The folder is turned down
    // without one, so os_error() is 0 and the message is a fixed phrase. Both messages begin with
    // the path.
    if (c.os_error >= 0) {
      EXPECT_EQ(status.os_error(), c.os_error) << c.name;
      EXPECT_EQ(status.ToString(), path.AsUTF8Unsafe() + ": " +
                                       Status::OsErrorText(c.os_error))
          << c.name;
    } else {
      EXPECT_EQ(status.os_error(), 0) << c.name;
      EXPECT_EQ(status.ToString(), path.AsUTF8Unsafe() + ": not a regular file")
          << c.name;
    }
  }
  File file;
  // The rows above open with kAllowWriters; this success uses the other sharing mode.
  EXPECT_TRUE(File::Open(Write("there", "abc"), File::Sharing::kDenyWriters,
                         &file)
                  .ok());
  EXPECT_EQ(file.GetLength(), 3);
}

TEST_F(FileTest, ReadAtSaysWhyAReadFails) {
  const File file(Write("digits", "0123456789"));
  const File unopened;
  struct Case {
    const File* file;
    int64_t offset;
    Status::Code code;
    std::size_t bytes_read;
  };
  const Case kCases[] = {
      {&file, 2, Status::Code::kOk, 4},
      {&file, 8, Status::Code::kOk, 2},  // Short only at the end.
      {&file, -1, Status::Code::kInvalidArgument, 0},
      {&unopened, 0, Status::Code::kInvalidArgument, 0},
  };
  for (const Case& c : kCases) {
    char buffer[4];
    // No row expects 99, so a ReadAt that returned early without setting the count would be
    // caught, in the failing rows too.
    std::size_t bytes_read = 99;
    const Status status = c.file->ReadAt(c.offset, buffer, sizeof buffer,
                                         &bytes_read);
    EXPECT_EQ(status.code(), c.code) << c.offset;
    EXPECT_EQ(bytes_read, c.bytes_read) << c.offset;
  }
}

TEST_F(FileTest, PathExistsForFilesAndFoldersOnly) {
  EXPECT_TRUE(PathExists(Write("file", "x")));
  EXPECT_TRUE(PathExists(ToFilePath(dir_.path())));
  EXPECT_FALSE(PathExists(dir_.ChildFilePath("nothing")));
  // Here the parent folder is missing as well, not just the last name.
  EXPECT_FALSE(PathExists(dir_.ChildFilePath("nothing").Append(
      StringPiece("below"))));
  // A NUL would end the path at the file or folder before it.
  const std::string junk("\0junk", 5);
  // The junk is added to the path's text and not with Append, which would put a separator before
  // the NUL.
  EXPECT_FALSE(PathExists(
      FilePath::FromUTF8Unsafe(dir_.ChildFilePath("file").AsUTF8Unsafe() + junk)));
  EXPECT_FALSE(PathExists(
      FilePath::FromUTF8Unsafe(ToFilePath(dir_.path()).AsUTF8Unsafe() + junk)));
}

TEST_F(FileTest, ReadFileToStringReplacesTheOutputWithEveryByte) {
  std::string large;
  // 7 has no factor in common with 256, so the bytes run through all 256 values before repeating,
  // zero and line ends included. At 200000 bytes the content takes three chunks of 65536 and part
  // of a fourth.
  for (int i = 0; i < 200000; ++i) large.push_back(static_cast<char>(i * 7));
  const std::string kContents[] = {
      std::string(),
      std::string("a\0b\r\n", 5),
      std::string(1 << 16, 'k'),        // Exactly one read chunk.
      std::string((1 << 16) + 1, 'k'),  // Just over it.
      large,
  };
  int index = 0;
  for (const std::string& content : kContents) {
    const FilePath path = Write("file" + std::to_string(index++), content);
    std::string out = "stale content that must go";
    EXPECT_TRUE(ReadFileToString(path, &out));
    EXPECT_EQ(out.size(), content.size());
    // Compared as a bool so that a mismatch does not print both strings, which can be 200000 bytes
    // long.
    EXPECT_TRUE(out == content);
  }
  std::string out = "stale";
  EXPECT_FALSE(ReadFileToString(dir_.ChildFilePath("missing"), &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace base
