// A load uses a file only as the folder holds it: a regular file on the
// package folder's own file system, and on POSIX one that no user but the
// process's own and root can write. A file reached on another file system
// counts as unreadable; one that others can write is refused by name. The
// host's setting turns both off.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/bind.h"
#include "biz/tolvane.h"
#include "support/other_file_system.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int32_t code = -1;
  std::string message;
  std::string uid;
  bool archiveServed = false;
};

// Writes a signed package of a manifest, "a.tar" and "plain.bin", changes it
// with `fault`, and loads it.
Outcome LoadWith(const std::function<void(const fs::path&)>& fault, bool verify,
                 bool trusted_only = true) {
  test::ScopedTempDir dir;
  test::TestPackage(dir.path())
      .Add("Manifest.xml", test::MakeManifest("uid-1", "trust", "1.0"))
      .Add("a.tar", test::MakeTar({{"member", "bytes"}}))
      .Add("plain.bin", "plain")
      .WriteSignList();
  fault(dir.path());
  Tolvane package;
  package.SetVerifySign(verify);
  EXPECT_TRUE(package.SetOption(PackageOption::kTrustedFilesOnly, trusted_only ? 1 : 0));
  package.SetRootPath(test::ToWide(dir.path()));
  Outcome outcome;
  package.Load(base::BindRepeating(
      [](Outcome* out, OpResult result) {
        out->code = result.code;
        out->message = std::move(result.message);
      },
      &outcome));
  outcome.uid = package.GetUid();
  outcome.archiveServed = package.HasFile(test::Wide("member"));
  return outcome;
}

struct TrustCase {
  const char* what;
  std::function<void(const fs::path&)> fault;
  bool verify;
  bool trustedOnly;
  int32_t code;
  std::string message;
  bool manifestRead;
  bool archiveServed;
};

void ExpectCases(const std::vector<TrustCase>& cases) {
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = LoadWith(c.fault, c.verify, c.trustedOnly);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.uid, c.manifestRead ? "uid-1" : "");
    EXPECT_EQ(outcome.archiveServed, c.archiveServed);
  }
}

// Moves `name` onto `other` (another file system) and links it back.
std::function<void(const fs::path&)> MovedAway(const char* name,
                                               const fs::path& other) {
  return [name, other](const fs::path& dir) {
    fs::copy_file(dir / name, other / name, fs::copy_options::overwrite_existing);
    fs::remove(dir / name);
    fs::create_symlink(other / name, dir / name);
  };
}

TEST(LoadTrustTest, AFileOnAnotherFileSystemCountsAsUnreadable) {
  test::ScopedTempDir probe;
  const test::OtherFileSystemDir other(probe.path());
  if (!other.path()) GTEST_SKIP() << "no other file system to put a file on";
  const fs::path away = *other.path();
  ExpectCases({
      {"archive, checked", MovedAway("a.tar", away), true, true, 5,
       "RSASignVerify faila.tar", true, false},
      {"archive, unchecked", MovedAway("a.tar", away), false, true, 5,
       "initloader tar faila.tar", true, false},
      {"archive, any file allowed", MovedAway("a.tar", away), true, false, 0, "",
       true, true},
      {"manifest, checked", MovedAway("Manifest.xml", away), true, true, 5,
       "RSASignVerify failManifest.xml", false, false},
      {"manifest, unchecked: not read", MovedAway("Manifest.xml", away), false,
       true, 0, "", false, true},
      {"signature list", MovedAway("SIGN.json", away), true, true, 5,
       "get SIGN.json context fail", false, false},
      {"signature list, any file allowed", MovedAway("SIGN.json", away), true,
       false, 0, "", true, true},
  });
}

TEST(LoadTrustTest, ALinkWithinTheFileSystemIsFollowed) {
  const auto linked = [](const fs::path& dir) {
    fs::create_directories(dir / "store");
    fs::rename(dir / "a.tar", dir / "store" / "a.tar");
    fs::create_symlink(dir / "store" / "a.tar", dir / "a.tar");
  };
  std::error_code error;
  test::ScopedTempDir probe;
  fs::create_symlink(probe.Child("x"), probe.Child("y"), error);
  if (error) GTEST_SKIP() << "links cannot be made here";
  ExpectCases({{"checked", linked, true, true, 0, "", true, true},
               {"unchecked", linked, false, true, 0, "", true, true}});
}

#if !defined(_WIN32)
std::function<void(const fs::path&)> Mode(const char* name, mode_t mode) {
  return [name, mode](const fs::path& dir) {
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  };
}

std::function<void(const fs::path&)> Owner(const char* name, uid_t owner) {
  return [name, owner](const fs::path& dir) {
    ASSERT_EQ(::chown((dir / name).c_str(), owner, static_cast<gid_t>(-1)), 0);
  };
}

TEST(LoadTrustTest, AFileOtherUsersCanWriteIsRefusedByName) {
  ExpectCases({
      {"archive others can write, checked", Mode("a.tar", 0666), true, true, 5,
       "writable by other users faila.tar", true, false},
      {"archive others can write, unchecked", Mode("a.tar", 0646), false, true, 5,
       "writable by other users faila.tar", true, false},
      {"archive others can write, any file allowed", Mode("a.tar", 0666), true,
       false, 0, "", true, true},
      {"manifest others can write, checked", Mode("Manifest.xml", 0666), true,
       true, 5, "writable by other users failManifest.xml", false, false},
      {"manifest others can write, unchecked", Mode("Manifest.xml", 0666), false,
       true, 5, "writable by other users failManifest.xml", false, false},
      {"signature list others can write", Mode("SIGN.json", 0666), true, true, 5,
       "writable by other users failSIGN.json", false, false},
      {"plain file others can write, checked", Mode("plain.bin", 0666), true,
       true, 5, "writable by other users failplain.bin", true, true},
      // Unchecked, a plain file is never opened.
      {"plain file others can write, unchecked", Mode("plain.bin", 0666), false,
       true, 0, "", true, true},
      {"own files, 600", Mode("a.tar", 0600), true, true, 0, "", true, true},
  });
}

// Root owns its files, and its group is its private one: files made by an
// updater running as root load, and so do the usual 664 ones.
TEST(LoadTrustTest, FilesOfAnotherOwnerAreRefusedAndRootsLoad) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  constexpr uid_t kSomeoneElse = 54321;
  ExpectCases({
      {"archive of another user", Owner("a.tar", kSomeoneElse), true, true, 5,
       "writable by other users faila.tar", true, false},
      {"archive of another user, any file allowed", Owner("a.tar", kSomeoneElse),
       true, false, 0, "", true, true},
      {"root's archive, 664", Mode("a.tar", 0664), true, true, 0, "", true, true},
  });
}
#endif

}  // namespace
}  // namespace tolvane
