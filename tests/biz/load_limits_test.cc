// What a package's author chooses must not choose what a load costs: the
// number of archives is capped, and nothing past the cap is opened; the
// memory of a load stays in proportion to its SIGN.json whatever that
// holds; and indexes that checks ahead of the walk may not hold are made
// again, to the same effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "biz/tolvane.h"
#include "support/allocation_meter.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

OpResult LoadPackage(Tolvane* package, const test::ScopedTempDir& dir) {
  package->SetRootPath(test::ToWide(dir.path()));
  OpResult outcome;
  outcome.code = -1;
  package->Load(base::BindRepeating(
      [](OpResult* out, OpResult result) { *out = std::move(result); }, &outcome));
  return outcome;
}

std::string Member(const std::string& archive) { return archive + "/member"; }

TEST(LoadLimitsTest, TheFirstArchivePastTheCapEndsTheLoadAndNothingLaterOpens) {
  test::ScopedTempDir dir;
  test::TestPackage package(dir.path());
  // In list order: two archives, a name that never opens, the manifest, a
  // missing file, then the third archive and more behind it.
  for (const std::string archive : {"a.tar", "b.tar", "c.tar", "e.tar"})
    package.Add(archive, test::MakeTar({{Member(archive), archive}}));
  package.Add("Manifest.xml", test::MakeManifest("uid-1", "cap", "1.0"))
      .Add("d.bin", "plain")
      .List("../outside.tar", test::SignBase64("x"))
      .List("b2-missing.tar", test::SignBase64("x"))
      .WriteSignList();
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "checked" : "unchecked");
    Tolvane tolvane;
    ASSERT_TRUE(tolvane.SetOption(PackageOption::kMaxArchives, 3));
    tolvane.SetVerifySign(verify);
    std::mutex mutex;
    std::set<std::string> checked;
    tolvane.SetAfterCheckHookForTesting([&](const base::FilePath& path) {
      std::lock_guard<std::mutex> hold(mutex);
      const std::string utf8 = path.AsUTF8Unsafe();
      checked.insert(utf8.substr(utf8.find_last_of("/\\") + 1));
    });
    const OpResult outcome = LoadPackage(&tolvane, dir);
    // "../outside.tar" opens nothing and so takes no place; the missing
    // "b2-missing.tar" does: "c.tar" is the fourth.
    EXPECT_EQ(outcome.code, kResultPackageFailure);
    EXPECT_EQ(outcome.message, "initloader tar failc.tar");
    EXPECT_TRUE(tolvane.HasFile(test::Wide(Member("a.tar"))));
    EXPECT_TRUE(tolvane.HasFile(test::Wide(Member("b.tar"))));
    EXPECT_FALSE(tolvane.HasFile(test::Wide(Member("c.tar"))));
    EXPECT_EQ(tolvane.GetUid(), "uid-1");
    std::lock_guard<std::mutex> hold(mutex);
    for (const char* later : {"c.tar", "d.bin", "e.tar"})
      EXPECT_EQ(checked.count(later), 0u) << later;
  }
}

TEST(LoadLimitsTest, ArchivesUpToTheCapLoad) {
  test::ScopedTempDir dir;
  test::TestPackage package(dir.path());
  for (const std::string archive : {"a.tar", "b.tar"})
    package.Add(archive, test::MakeTar({{Member(archive), archive}}));
  package.WriteSignList();
  Tolvane tolvane;
  EXPECT_EQ(tolvane.GetOption(PackageOption::kMaxArchives), 256);
  ASSERT_TRUE(tolvane.SetOption(PackageOption::kMaxArchives, 2));
  EXPECT_EQ(LoadPackage(&tolvane, dir).code, kResultOk);
  EXPECT_TRUE(tolvane.HasFile(test::Wide(Member("b.tar"))));
}

// Whatever SIGN.json holds, a load grows by at most twice its size beyond
// the text itself, checked or not, and a message names a file by no more
// than the first 4 KiB of its name.
TEST(LoadLimitsTest, ALoadGrowsByAtMostTwiceItsSignatureListBeyondIt) {
  if (!test::AllocationsAreSeen()) GTEST_SKIP() << "this build's runtime owns operator new";
  constexpr std::size_t kNames = 200000;
  std::string many = "{";
  std::string last;  // In list order.
  for (std::size_t i = 0; i < kNames; ++i) {
    if (i > 0) many += ",";
    std::string name(4, 'a');
    std::size_t n = i;
    for (char& c : name) {
      c = static_cast<char>('a' + n % 26);
      n /= 26;
    }
    many += "\"" + name + "\":0";
    last = std::max(last, name);
  }
  many += "}";
  const std::string long_name(std::size_t{1} << 20, 'n');
  struct Case {
    const char* what;
    std::string json;
    std::string message;
  };
  const Case kCases[] = {
      {"many names of missing files", many, "get tarfile fail" + last},
      {"one long name", "{\"" + long_name + "\":\"AAAA\"}",
       "get tarfile fail" + long_name.substr(0, 4096) + "..."},
  };
  for (const Case& c : kCases) {
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (verify ? ", checked" : ", unchecked"));
      test::ScopedTempDir dir;
      test::WriteFile(dir.Child("SIGN.json"), c.json);
      Tolvane tolvane;
      tolvane.SetVerifySign(verify);
      OpResult outcome;
      std::size_t peak = 0;
      {
        test::AllocationMeter meter;
        outcome = LoadPackage(&tolvane, dir);
        peak = meter.PeakBytes();
      }
      EXPECT_EQ(outcome.code, kResultPackageFailure);
      EXPECT_EQ(outcome.message, c.message);
      EXPECT_LE(peak, 3 * c.json.size());
    }
  }
}

// Checks ahead of the walk that may hold no index at all let every index
// go; the walk indexes each archive again from the bytes that were checked,
// and the package serves just what it serves otherwise.
TEST(LoadLimitsTest, IndexesLetGoAheadOfTheWalkAreMadeAgain) {
  constexpr int kArchives = 12;
  test::ScopedTempDir dir;
  test::TestPackage package(dir.path());
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < kArchives; ++i) {
    const std::string archive = "a" + std::to_string(10 + i) + ".tar";
    std::vector<std::pair<std::string, std::string>> files;
    for (int m = 0; m <= i; ++m)
      files.emplace_back(archive + "/" + std::to_string(m),
                         std::string(static_cast<std::size_t>(100 * m + i), 'x'));
    // The first archive to hold a name keeps it.
    files.emplace_back("shared", archive);
    members.insert(members.end(), files.begin(), files.end() - 1);
    package.Add(archive, test::MakeTar(files));
  }
  package.WriteSignList();
  Tolvane tolvane;
  tolvane.SetHeldAheadBytesForTesting(0);
  ASSERT_EQ(LoadPackage(&tolvane, dir).code, kResultOk);
  for (const auto& [name, content] : members) {
    std::string bytes;
    EXPECT_EQ(tolvane.SyncGetContext(test::Wide(name), bytes).code, kResultOk) << name;
    EXPECT_EQ(bytes, content) << name;
  }
  std::string bytes;
  EXPECT_EQ(tolvane.SyncGetContext(test::Wide("shared"), bytes).code, kResultOk);
  EXPECT_EQ(bytes, "a10.tar");
}

}  // namespace
}  // namespace tolvane
