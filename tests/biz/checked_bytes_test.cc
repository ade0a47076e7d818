// What a package serves is what its check read: files renamed over,
// replaced or deleted between their check and their use change nothing that
// is served, and documents or files beyond the bounds are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/file_path.h"
#include "base/ui_message_loop.h"
#include "biz/listed_file_check.h"
#include "biz/tolvane.h"
#include "tar/tar_archive.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::MakeTar;
using test::TestPackage;
using test::Wide;

OpResult LoadPackage(Tolvane* package) {
  OpResult outcome;
  outcome.code = -1;
  package->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = r; },
                                    &outcome));
  return outcome;
}

std::string Read(Tolvane* package, const std::string& member) {
  std::string bytes = "<none>";
  const OpResult result = package->SyncGetContext(Wide(member), bytes);
  return result.code == 0 ? bytes : "<code " + std::to_string(result.code) + ">";
}

class CheckedBytesTest : public ::testing::Test {
 protected:
  CheckedBytesTest() {
    TestPackage(dir_.path())
        .Add("a.tar", MakeTar({{"m", "signed bytes"}, {"n", "more"}}))
        .Add("Manifest.xml", test::MakeManifest("1", "Signed", "1.0"))
        .Add("z.tar", MakeTar({{"late", "signed late"}}))
        .WriteSignList();
    package_.SetRootPath(test::ToWide(dir_.path()));
  }

  // Unsigned replacements, written beside the package.
  void WriteImpostors() {
    test::WriteFile(dir_.Child("evil.tar"),
                    MakeTar({{"m", "unsigned bytes"}, {"x", "extra"}}));
    test::WriteFile(dir_.Child("evil.xml"),
                    test::MakeManifest("666", "Impostor", "9.9"));
  }

  test::ScopedTempDir dir_;
  Tolvane package_;
};

TEST_F(CheckedBytesTest, FilesSwappedAfterTheirCheckAreNotWhatIsServed) {
  const struct {
    const char* what;
    bool remove;  // Only move the checked file away, putting nothing there.
  } cases[] = {{"replaced", false}, {"moved away", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    package_.Unload(ResultCallback());
    WriteImpostors();
    std::atomic<int> swapped{0};
    package_.SetAfterCheckHookForTesting([&](const base::FilePath& path) {
      const fs::path checked = fs::u8path(path.AsUTF8Unsafe());
      const std::string name = checked.filename().u8string();
      if (name != "a.tar" && name != "Manifest.xml") return;
      std::error_code error;
      // Moved away first: Windows lets an open file be renamed or deleted,
      // not replaced by another under its name.
      fs::rename(checked, dir_.Child(name + ".old"), error);
      if (!c.remove && !error)
        fs::rename(dir_.Child(name == "a.tar" ? "evil.tar" : "evil.xml"),
                   checked, error);
      if (!error) ++swapped;
    });
    const OpResult result = LoadPackage(&package_);
    ASSERT_EQ(swapped.load(), 2) << "the swap itself failed";
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(Read(&package_, "m"), "signed bytes");
    EXPECT_EQ(Read(&package_, "n"), "more");
    EXPECT_FALSE(package_.HasFile(Wide("x")));
    EXPECT_EQ(package_.GetName(), "Signed");
    EXPECT_EQ(package_.GetUid(), "1");
    EXPECT_EQ(Read(&package_, "late"), "signed late");

    // An asynchronous read is served from the same open file.
    std::string async_bytes;
    package_.AsyncGetContext(
        Wide("m"), base::BindRepeating(
                       [](std::string* out, OpResult, const std::string& bytes) {
                         *out = bytes;
                       },
                       &async_bytes));
    for (int i = 0; i < 5000 && async_bytes.empty(); ++i) {
      base::GetUIMessageLoop()->RunFor(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(async_bytes, "signed bytes");

    // Put the package back for the next case.
    package_.SetAfterCheckHookForTesting(nullptr);
    package_.Unload(ResultCallback());
    TestPackage(dir_.path())
        .Add("a.tar", MakeTar({{"m", "signed bytes"}, {"n", "more"}}))
        .Add("Manifest.xml", test::MakeManifest("1", "Signed", "1.0"))
        .Add("z.tar", MakeTar({{"late", "signed late"}}))
        .WriteSignList();
  }
}

// A file that grows after its check serves nothing of what was appended.
TEST_F(CheckedBytesTest, BytesAppendedAfterTheCheckAreNotServed) {
  package_.SetAfterCheckHookForTesting([&](const base::FilePath& path) {
    if (fs::u8path(path.AsUTF8Unsafe()).filename() != "a.tar") return;
    std::ofstream out(dir_.Child("a.tar"), std::ios::binary | std::ios::app);
    out << MakeTar({{"appended", "unsigned"}});
  });
  const OpResult result = LoadPackage(&package_);
#if defined(_WIN32)
  // Listed files are open without write sharing: the append never happens.
  EXPECT_EQ(fs::file_size(dir_.Child("a.tar")),
            MakeTar({{"m", "signed bytes"}, {"n", "more"}}).size());
#endif
  EXPECT_EQ(result.code, 0) << result.message;
  EXPECT_FALSE(package_.HasFile(Wide("appended")));
  EXPECT_EQ(Read(&package_, "m"), "signed bytes");
}

TEST_F(CheckedBytesTest, DocumentsAndFilesBeyondTheirBoundsAreRefused) {
  const auto sparse = [](const fs::path& path, uintmax_t size) {
    test::WriteFile(path, "");
    fs::resize_file(path, size);
  };
  // SIGN.json of more than 64 MiB is not read.
  {
    test::ScopedTempDir dir;
    sparse(dir.Child("SIGN.json"), (uintmax_t{64} << 20) + 1);
    Tolvane package;
    package.SetRootPath(test::ToWide(dir.path()));
    const OpResult result = LoadPackage(&package);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "get SIGN.json context fail");
  }
  // A manifest of more than 16 MiB is refused, signed or not checked.
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify);
    test::ScopedTempDir dir;
    std::string manifest = test::MakeManifest("1", "Big", "1.0");
    manifest += std::string((std::size_t{16} << 20) + 1 - manifest.size(), ' ');
    TestPackage(dir.path()).Add("Manifest.xml", manifest).WriteSignList();
    Tolvane package;
    package.SetVerifySign(verify);
    package.SetRootPath(test::ToWide(dir.path()));
    const OpResult result = LoadPackage(&package);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "parse Manifest.xml fail: file is larger than 16 MiB");
    EXPECT_EQ(package.GetName(), "");
  }
  // A listed file of 4 GiB fails its check before a byte is hashed.
  {
    test::ScopedTempDir dir;
    TestPackage(dir.path()).List("huge.bin", test::SignBase64("x")).WriteSignList();
    sparse(dir.Child("huge.bin"), uintmax_t{1} << 32);
    Tolvane package;
    package.SetRootPath(test::ToWide(dir.path()));
    const OpResult result = LoadPackage(&package);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "RSASignVerify failhuge.bin");
  }
}

// Lets a check hold up to `limit` bytes, then nothing more.
class LimitedControl final : public CheckControl {
 public:
  explicit LimitedControl(std::size_t limit) : limit_(limit) {}
  const std::atomic<bool>& cancelled() const override { return cancelled_; }
  bool MayHold(std::size_t more_bytes) override {
    if (held_ + more_bytes > limit_) return false;
    held_ += more_bytes;
    return true;
  }
  void LetGoAll() override {
    held_ = 0;
    ++letGo_;
  }
  int letGo() const { return letGo_; }

 private:
  const std::size_t limit_;
  std::atomic<bool> cancelled_{false};
  std::size_t held_ = 0;
  int letGo_ = 0;
};

// A large archive is indexed on its own thread while the check hashes on:
// the index must be the one a scan of the file gives, headers across block
// boundaries included; and where the check may not hold it, the index made
// again from the checked bytes is the same.
TEST(CheckListedFileTest, LargeArchiveIndexedBesideTheHashMatchesAFileScan) {
  test::ScopedTempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  // Sizes that put headers across 1 MiB block boundaries, then many small
  // members, for more than the size indexed in line.
  for (const std::size_t size : {(std::size_t{1} << 20) - 700, std::size_t{300},
                                 (std::size_t{1} << 20) + 5, std::size_t{0}})
    files.emplace_back("big" + std::to_string(files.size()), std::string(size, 'b'));
  for (int i = 0; i < 9000; ++i)
    files.emplace_back("s/" + std::to_string(i), std::string(i % 700, 's'));
  const std::string tar = MakeTar(files);
  ASSERT_GT(tar.size(), std::size_t{8} << 20);
  test::WriteFile(dir.Child("a.tar"), tar);
  TarArchive archive;
  ASSERT_TRUE(archive.Open(dir.ChildFilePath("a.tar").AsUTF8Unsafe(),
                           TarArchive::kRegularFileMask));

  for (const bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "index let go and made again" : "index kept");
    LimitedControl control(let_go ? 64 * 1024 : SIZE_MAX);
    CheckedFile checked = CheckListedFile(
        ListedFile{dir.ChildFilePath("a.tar"), test::SignBase64(tar),
                   ListedFileUse::kArchive},
        &control);
    ASSERT_TRUE(checked.valid);
    ASSERT_EQ(checked.scanner.has_value(), !let_go);
    EXPECT_EQ(control.letGo(), let_go ? 1 : 0);
    TarScanner scanner = let_go
                             ? IndexCheckedArchive(checked.file, checked.checkedLength)
                             : std::move(*checked.scanner);
    const bool reached_end = scanner.Finish();
    const std::unique_ptr<TarIndex> index = scanner.TakeIndex();
    EXPECT_TRUE(reached_end);
    ASSERT_EQ(index->size(), archive.MemberCount());
    archive.ForEachMember([&](std::string_view name, const TarEntry& entry) {
      const TarEntry* found = index->Find(name);
      ASSERT_NE(found, nullptr) << name;
      EXPECT_EQ(found->dataOffset, entry.dataOffset) << name;
      EXPECT_EQ(found->size, entry.size) << name;
    });
  }
}

#if defined(_WIN32)
// On Windows no process can change a loaded archive, and a writer that
// holds one already makes its check fail.
TEST_F(CheckedBytesTest, WritersAreShutOutOfListedFiles) {
  ASSERT_EQ(LoadPackage(&package_).code, 0);
  {
    std::ofstream writer(dir_.Child("a.tar"), std::ios::binary | std::ios::app);
    EXPECT_FALSE(writer.is_open());
  }
  // Renaming and deleting stay possible, for an updater.
  std::error_code error;
  fs::rename(dir_.Child("z.tar"), dir_.Child("z.old"), error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(Read(&package_, "late"), "signed late");
  package_.Unload(ResultCallback());
  fs::rename(dir_.Child("z.old"), dir_.Child("z.tar"), error);

  std::ofstream writer(dir_.Child("a.tar"), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  const OpResult result = LoadPackage(&package_);
  EXPECT_EQ(result.code, 5);
  EXPECT_EQ(result.message, "RSASignVerify faila.tar");
}
#endif

}  // namespace
}  // namespace tolvane
