// base::FileTrustCheck judges the open file: a file is trusted only on the
// folder's own file system and, on POSIX, only while no user but the
// process's own and root can write it.
#include "base/file_trust_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/other_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace base {
namespace {

namespace fs = std::filesystem;
using Verdict = FileTrustCheck::Verdict;
using tolvane::test::OtherFileSystemDir;
using tolvane::test::ScopedTempDir;
using tolvane::test::ToFilePath;
using tolvane::test::WriteFile;

Verdict Judge(const FileTrustCheck& check, const fs::path& path) {
  const File file(ToFilePath(path));
  EXPECT_TRUE(file.IsValid()) << path;
  return check.Check(file);
}

TEST(FileTrustCheckTest, TrustsFilesOfTheFolderAndLinksWithinItsFileSystem) {
  ScopedTempDir dir;
  WriteFile(dir.Child("a.tar"), "bytes");
  WriteFile(dir.Child("sub/b.tar"), "bytes");
  const FileTrustCheck check(ToFilePath(dir.path()));
  EXPECT_EQ(Judge(check, dir.Child("a.tar")), Verdict::kTrusted);
  EXPECT_EQ(Judge(check, dir.Child("sub/b.tar")), Verdict::kTrusted);
  std::error_code error;
  fs::create_symlink(dir.Child("sub/b.tar"), dir.Child("link.tar"), error);
  // Windows makes links only for the privileged.
  if (!error) {
    EXPECT_EQ(Judge(check, dir.Child("link.tar")), Verdict::kTrusted);
  }
  EXPECT_EQ(check.Check(File()), Verdict::kUnreadable);
}

TEST(FileTrustCheckTest, WithoutTheFoldersFileSystemTrustsNothing) {
  ScopedTempDir dir;
  WriteFile(dir.Child("a.tar"), "bytes");
  const FileTrustCheck missing(ToFilePath(dir.Child("missing")));
  EXPECT_EQ(Judge(missing, dir.Child("a.tar")), Verdict::kUnreadable);
  // A file given as the folder is no folder either.
  const FileTrustCheck file_as_folder(ToFilePath(dir.Child("a.tar")));
  EXPECT_EQ(Judge(file_as_folder, dir.Child("a.tar")), Verdict::kUnreadable);
}

TEST(FileTrustCheckTest, AFileOnAnotherFileSystemIsUnreadable) {
  ScopedTempDir dir;
  const OtherFileSystemDir other(dir.path());
  if (!other.path()) GTEST_SKIP() << "no other file system to put a file on";
  WriteFile(*other.path() / "a.tar", "bytes");
  const FileTrustCheck check(ToFilePath(dir.path()));
  EXPECT_EQ(Judge(check, *other.path() / "a.tar"), Verdict::kUnreadable);
  // Reached through a link in the folder, it is the same file.
  std::error_code error;
  fs::create_symlink(*other.path() / "a.tar", dir.Child("a.tar"), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(Judge(check, dir.Child("a.tar")), Verdict::kUnreadable);
}

#if !defined(_WIN32)
// A group no user has as a private group: no entry in the group database.
constexpr gid_t kGroupOfNoOne = 54321;
// A user who is neither this process's nor root.
constexpr uid_t kSomeoneElse = 54321;

// The private group of the process's user, if it has one: named after the
// user, its primary group, no other member.
bool HasPrivateGroup() {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr) return false;
  const group* primary = ::getgrgid(user->pw_gid);
  if (primary == nullptr || std::string(primary->gr_name) != user->pw_name) return false;
  for (char** member = primary->gr_mem; *member != nullptr; ++member)
    if (std::string(*member) != user->pw_name) return false;
  return true;
}

TEST(FileTrustCheckTest, AFileOthersCanWriteIsRefused) {
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;    // Owned by kSomeoneElse (root only).
    bool foreign_group;  // Group kGroupOfNoOne (root only).
    bool needs_private_group;
    Verdict verdict;
  };
  const Case kCases[] = {
      {"own file, 644", 0644, false, false, false, Verdict::kTrusted},
      {"own file, 600", 0600, false, false, false, Verdict::kTrusted},
      {"own file, 664 under the owner's private group", 0664, false, false, true,
       Verdict::kTrusted},
      {"own file, 646", 0646, false, false, false, Verdict::kWritableByOthers},
      {"own file, 666", 0666, false, false, false, Verdict::kWritableByOthers},
      {"own file, 664 under another group", 0664, false, true, false,
       Verdict::kWritableByOthers},
      {"own file, 644 under another group", 0644, false, true, false,
       Verdict::kTrusted},
      {"another user's file, 644", 0644, true, false, false,
       Verdict::kWritableByOthers},
      {"another user's file, 444", 0444, true, false, false,
       Verdict::kWritableByOthers},
  };
  const bool root = ::geteuid() == 0;
  const bool private_group = HasPrivateGroup();
  ScopedTempDir dir;
  const FileTrustCheck check(ToFilePath(dir.path()));
  int checked = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if ((c.other_owner || c.foreign_group) && !root) continue;
    if (c.needs_private_group && !private_group) continue;
    const fs::path path = dir.Child(std::to_string(checked++) + ".tar");
    WriteFile(path, "bytes");
    ASSERT_EQ(::chown(path.c_str(), c.other_owner ? kSomeoneElse : ::geteuid(),
                      c.foreign_group ? kGroupOfNoOne : ::getegid()),
              0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(Judge(check, path), c.verdict);
  }
  if (!root) std::printf("not root: cases of other owners and groups left out\n");
}

// The file judged is the one opened, whatever the path names meanwhile.
TEST(FileTrustCheckTest, JudgesTheOpenFileNotThePath) {
  ScopedTempDir dir;
  const fs::path path = dir.Child("a.tar");
  WriteFile(path, "opened");
  WriteFile(dir.Child("other.tar"), "put in its place");
  ASSERT_EQ(::chmod(dir.Child("other.tar").c_str(), 0666), 0);
  const File opened(ToFilePath(path));
  fs::rename(dir.Child("other.tar"), path);
  const FileTrustCheck check(ToFilePath(dir.path()));
  EXPECT_EQ(check.Check(opened), Verdict::kTrusted);
  EXPECT_EQ(Judge(check, path), Verdict::kWritableByOthers);
}
#endif

}  // namespace
}  // namespace base
