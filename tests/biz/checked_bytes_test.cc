// What a package serves is what its check read: files renamed over,
// replaced or deleted between their check and their use change nothing that
// is served, and documents or files beyond the bounds are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "authoring/tar_writer.h"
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

// A file that grows after its check serves nothing of what was appended:
// neither a member behind the checked bytes, with or without end blocks in
// front of it, nor the rest of a member that the checked bytes cut short.
TEST(CheckedFileTest, BytesAppendedAfterTheCheckAreNotServed) {
  const std::string signed_tar = MakeTar({{"m", "signed bytes"}});
  const std::string no_end_blocks = signed_tar.substr(0, signed_tar.size() - 1024);
  const struct {
    const char* what;
    std::string checked;   // The archive as signed and checked.
    std::string appended;  // What is written behind it after its check.
    const char* late;      // A member that must not be read, or null.
  } cases[] = {
      {"a member behind the end blocks", signed_tar,
       MakeTar({{"appended", "unsigned"}}), nullptr},
      {"a member where end blocks would be", no_end_blocks,
       MakeTar({{"appended", "unsigned"}}), nullptr},
      {"the rest of a member cut short",
       no_end_blocks + authoring::MakeTarHeader("late", '0', 600) +
           std::string(100, 'l'),
       // The rest of its data, its padding and end blocks.
       std::string(500, 'l') + std::string(424 + 1024, '\0'), "late"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedTempDir dir;
    TestPackage(dir.path()).Add("a.tar", c.checked).WriteSignList();
    Tolvane package;
    package.SetRootPath(test::ToWide(dir.path()));
    package.SetAfterCheckHookForTesting([&](const base::FilePath& path) {
      if (fs::u8path(path.AsUTF8Unsafe()).filename() != "a.tar") return;
      std::ofstream out(dir.Child("a.tar"), std::ios::binary | std::ios::app);
      out << c.appended;
    });
    const OpResult result = LoadPackage(&package);
#if defined(_WIN32)
    // Listed files are open without write sharing: the append never happens.
    EXPECT_EQ(fs::file_size(dir.Child("a.tar")), c.checked.size());
#else
    ASSERT_EQ(fs::file_size(dir.Child("a.tar")),
              c.checked.size() + c.appended.size());
#endif
    EXPECT_EQ(result.code, 0) << result.message;
    EXPECT_EQ(Read(&package, "m"), "signed bytes");
    EXPECT_FALSE(package.HasFile(Wide("appended")));
    EXPECT_EQ(Read(&package, "appended"), "<code 5>");
    // Its header was checked, its data was not all there: it never reads.
    if (c.late != nullptr) {
      EXPECT_EQ(Read(&package, c.late), "<code 3>");
    }
  }
}

// Documents and files are read up to their bounds, and refused unread
// past them.
TEST(CheckedFileTest, DocumentsAreReadUpToTheirBoundsAndRefusedPastThem) {
  const std::string tar = MakeTar({{"m", "signed bytes"}});
  const std::size_t sign_list_bound = std::size_t{64} << 20;
  const std::size_t manifest_bound = std::size_t{16} << 20;
  const struct {
    const char* what;
    bool manifest;  // Else the signature list is padded.
    std::size_t length;
    bool verify;
    const char* refusal;  // Empty: the package loads.
  } cases[] = {
      {"signature list at its bound", false, sign_list_bound, true, ""},
      {"signature list past its bound", false, sign_list_bound + 1, true,
       "get SIGN.json context fail"},
      {"signed manifest at its bound", true, manifest_bound, true, ""},
      {"unchecked manifest at its bound", true, manifest_bound, false, ""},
      {"signed manifest past its bound", true, manifest_bound + 1, true,
       "parse Manifest.xml fail: file is larger than 16 MiB"},
      {"unchecked manifest past its bound", true, manifest_bound + 1, false,
       "parse Manifest.xml fail: file is larger than 16 MiB"},
  };
  // White space pads a document to its length and changes nothing else.
  const auto padded = [](std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedTempDir dir;
    TestPackage files(dir.path());
    files.Add("a.tar", tar);
    if (c.manifest) {
      files.Add("Manifest.xml",
                padded(test::MakeManifest("1", "Big", "1.0"), c.length));
      files.WriteSignList();
    } else {
      test::WriteFile(dir.Child("SIGN.json"),
                      padded(test::MakeSignJson({{"a.tar", test::SignBase64(tar)}}),
                             c.length));
    }
    Tolvane package;
    package.SetVerifySign(c.verify);
    package.SetRootPath(test::ToWide(dir.path()));
    const OpResult result = LoadPackage(&package);
    if (*c.refusal != '\0') {
      EXPECT_EQ(result.code, 5);
      EXPECT_EQ(result.message, c.refusal);
      EXPECT_EQ(package.GetName(), "");
    } else {
      EXPECT_EQ(result.code, 0) << result.message;
      EXPECT_EQ(Read(&package, "m"), "signed bytes");
      EXPECT_EQ(package.GetName(), c.manifest ? "Big" : "");
    }
  }
}

// A listed file of 4 GiB fails its check before a byte is hashed.
TEST(CheckedFileTest, ListedFileOf4GiBFailsItsCheck) {
  test::ScopedTempDir dir;
  TestPackage(dir.path()).List("huge.bin", test::SignBase64("x")).WriteSignList();
  test::WriteFile(dir.Child("huge.bin"), "");
  std::error_code error;
  fs::resize_file(dir.Child("huge.bin"), uintmax_t{1} << 32, error);
  if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here";
  Tolvane package;
  package.SetRootPath(test::ToWide(dir.path()));
  const OpResult result = LoadPackage(&package);
  EXPECT_EQ(result.code, 5);
  EXPECT_EQ(result.message, "RSASignVerify failhuge.bin");
}

// Lets a check hold up to `limit` bytes, then nothing more; holds up the
// thread that indexes beside the check by `index_delay` before each block.
class LimitedControl final : public CheckControl {
 public:
  explicit LimitedControl(std::size_t limit,
                          std::chrono::milliseconds index_delay = {})
      : limit_(limit), indexDelay_(index_delay) {}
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
  void BeforeIndexingBlockForTesting() override {
    std::this_thread::sleep_for(indexDelay_);
  }
  int letGo() const { return letGo_; }

 private:
  const std::size_t limit_;
  const std::chrono::milliseconds indexDelay_;
  std::atomic<bool> cancelled_{false};
  std::size_t held_ = 0;
  int letGo_ = 0;
};

// A large archive is indexed on its own thread while the check hashes on:
// the index must be the one a scan of the file gives, headers across block
// boundaries included; and where the check may not hold it, the index made
// again from the checked bytes is the same. An indexer that lags behind the
// hashing must still have every block while it reads it: the check may not
// end, and free its buffers, before the last block is indexed (the address
// sanitizer sees a lapse).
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

  const struct {
    const char* what;
    bool let_go;
    std::chrono::milliseconds index_delay;
  } cases[] = {
      {"index kept", false, std::chrono::milliseconds(0)},
      {"index let go and made again", true, std::chrono::milliseconds(0)},
      {"index kept, made by a slow indexer", false, std::chrono::milliseconds(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool let_go = c.let_go;
    LimitedControl control(let_go ? 64 * 1024 : SIZE_MAX, c.index_delay);
    CheckedFile checked = CheckListedFile(
        ListedFile{dir.ChildFilePath("a.tar"), test::SignBase64(tar),
                   ListedFileUse::kArchive},
        &control);
    ASSERT_TRUE(checked.valid);
    ASSERT_EQ(checked.scanner.has_value(), !let_go);
    EXPECT_EQ(control.letGo(), let_go ? 1 : 0);
    // Let go, the archive is indexed again from the open file and the
    // checked length, as the load does.
    TarArchive again;
    std::unique_ptr<TarIndex> index;
    if (let_go) {
      ASSERT_TRUE(again.Open(std::move(checked.file), checked.checkedLength,
                             TarArchive::kRegularFileMask));
      ASSERT_EQ(again.MemberCount(), archive.MemberCount());
    } else {
      TarScanner scanner = std::move(*checked.scanner);
      EXPECT_TRUE(scanner.Finish());
      index = scanner.TakeIndex();
      ASSERT_EQ(index->size(), archive.MemberCount());
    }
    archive.ForEachMember([&](std::string_view name, const TarEntry& entry) {
      const TarEntry* found = let_go ? again.Find(name) : index->Find(name);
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
