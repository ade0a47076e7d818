// One package object through ITolvane: its defaults, its configuration and
// identity operations, and what they leave to Load.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/utf_string_conversions.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tolvane/callbacks.h"
#include "tolvane/get_tolvane_mgr.h"
#include "tolvane/i_tolvane.h"

namespace tolvane {
namespace {

using test::ScopedTempDir;

// Every test in this fixture gets its package under this one name and gives it back by the same
// name, so only one of them can be using it at a time.
constexpr char kPackageName[] = "package-test";

class TolvanePackageTest : public testing::Test {
 protected:
  // The package comes from the process-wide manager, so what a test finds here depends on the
  // previous TearDown having released the name.
  void SetUp() override {
    package_ = GetTolvaneMgr()->GetPackage(kPackageName);
    ASSERT_NE(package_, nullptr);
  }
  // Releasing drops the package with its options, root path and signature switch, so the next
  // SetUp starts from the defaults. Without it, ANewPackageHasTheDefaultState would depend on the
  // order of the tests. `package_` must not be used after this.
  void TearDown() override { GetTolvaneMgr()->ReleasePackage(kPackageName); }

  // Runs `call` with a callback that records each report, and returns the
  // reports; checks each ran on this thread before `call` returned.
  template <typename Call>
  std::vector<OpResult> Reports(Call call) {
    // The callback holds the address of this local vector, so Reports suits only operations that
    // make all their reports before they return.
    std::vector<OpResult> reports;
    const std::thread::id caller = std::this_thread::get_id();
    call(base::BindRepeating(
        [](std::vector<OpResult>* out, std::thread::id expected, OpResult r) {
          EXPECT_EQ(std::this_thread::get_id(), expected);
          out->push_back(r);
        },
        &reports, caller));
    return reports;
  }
  // A Load that reports twice or not at all fails the expectation. With no report the function
  // returns a default OpResult, because front() on an empty vector is undefined.
  OpResult LoadOnce() {
    const auto reports =
        Reports([this](ResultCallback cb) { package_->Load(std::move(cb)); });
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? OpResult() : reports.front();
  }

  // Borrowed from the manager and usable from SetUp to TearDown; tests must not delete it.
  ITolvane* package_ = nullptr;
};

TEST_F(TolvanePackageTest, ANewPackageHasTheDefaultState) {
  EXPECT_TRUE(package_->IsVerifySign());
  EXPECT_EQ(package_->GetUid(), "");
  EXPECT_EQ(package_->GetName(), "");
  EXPECT_EQ(package_->GetVersion(), "");
  EXPECT_FALSE(package_->HasFile(BASE_WIDE("")));
  EXPECT_FALSE(package_->HasFile(BASE_WIDE("a/b.png")));
  std::string output = "untouched";
  // `output` starts with text in it, so the last check can tell "left alone" from "cleared": a
  // failed synchronous read does not touch the caller's string.
  const OpResult read = package_->SyncGetContext(BASE_WIDE("a/b.png"), output);
  EXPECT_EQ(read.code, kResultPackageFailure);
  EXPECT_EQ(read.detail, 0);
  EXPECT_EQ(read.message, "tarpackage not find");
  EXPECT_EQ(output, "untouched");
}

TEST_F(TolvanePackageTest, CallbackTypesDefaultToNullAndNullOnesAreNotRun) {
  EXPECT_TRUE(ResultCallback().is_null());
  EXPECT_TRUE(ContextCallback().is_null());
  // The work still happens; only the report is suppressed.
  package_->Load(ResultCallback());
  package_->Unload(ResultCallback());
  package_->AsyncGetContext(BASE_WIDE("a"), ContextCallback());
}

TEST_F(TolvanePackageTest, SetRootPathReturnsFalseYetLoadUsesThePath) {
  ScopedTempDir dir;
  // UTF-8 on every platform, as the message spells it.
  const std::string missing = dir.Child("missing-r\xC3\xA9pertoire").u8string();
  // The return value says nothing about success, so the test looks at what Load does. Two paths
  // are set in a row and the message must name the second: the last call wins.
  EXPECT_FALSE(package_->SetRootPath(base::SysUTF8ToWide("/elsewhere")));
  EXPECT_FALSE(package_->SetRootPath(base::SysUTF8ToWide(missing)));
  OpResult loaded = LoadOnce();
  EXPECT_EQ(loaded.code, kResultPackageFailure);
  EXPECT_EQ(loaded.detail, 0);
  // The path follows the fixed text directly, without a space or quotes. Tests that match this
  // message have to build it the same way.
  EXPECT_EQ(loaded.message, "rootPath is not" + missing);

  // An existing folder gets past the root check: the path was stored.
  EXPECT_FALSE(package_->SetRootPath(test::ToWide(dir.path())));
  loaded = LoadOnce();
  // The folder is empty, so Load still fails, and with the same code as before. Only the message
  // shows that it got further; rfind with position 0 can match at the start of the string and
  // nowhere else.
  EXPECT_EQ(loaded.code, kResultPackageFailure);
  EXPECT_EQ(loaded.message.rfind("rootPath is not", 0), std::string::npos)
      << loaded.message;
}

TEST_F(TolvanePackageTest, TheSignatureSwitchIsStoredAndSurvivesUnload) {
  // The default is true, so the switch is set to false here: a value that Unload had reset would
  // show up as true.
  package_->SetVerifySign(false);
  EXPECT_FALSE(package_->IsVerifySign());
  const auto reports =
      Reports([this](ResultCallback cb) { package_->Unload(std::move(cb)); });
  // ASSERT rather than EXPECT, since the next lines index reports[0].
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, kResultOk);
  EXPECT_EQ(reports[0].message, "");
  EXPECT_FALSE(package_->IsVerifySign());
  package_->SetVerifySign(true);
  EXPECT_TRUE(package_->IsVerifySign());
}

TEST_F(TolvanePackageTest, OptionsKeepTheirDefaultsUntilAValidValueIsSet) {
  EXPECT_EQ(package_->GetOption(PackageOption::kTrustedFilesOnly), 1);
  EXPECT_EQ(package_->GetOption(PackageOption::kMaxArchives),
            kDefaultMaxArchives);
  EXPECT_EQ(package_->GetOption(PackageOption::kRequireCatalog), 0);
  EXPECT_EQ(package_->GetOption(PackageOption::kLowestSequence), 0);
  // -1 stands for an unknown option. It cannot be confused with a stored value, because the table
  // below shows negative values being refused for the options it tries them on.
  EXPECT_EQ(package_->GetOption(static_cast<PackageOption>(0)), -1);

  // `after` is what GetOption must return once the attempt is over, accepted or not. The rows run
  // in order on one package, so a refused row expects whatever the rows above it left: the refused
  // 0 for kMaxArchives expects the default only because it comes before the accepted 1.
  struct Case {
    PackageOption option;
    int64_t value;
    bool accepted;
    int64_t after;
  };
  const Case cases[] = {
      {PackageOption::kTrustedFilesOnly, 2, false, 1},
      {PackageOption::kTrustedFilesOnly, -1, false, 1},
      {PackageOption::kTrustedFilesOnly, 0, true, 0},
      {PackageOption::kTrustedFilesOnly, 1, true, 1},
      {PackageOption::kMaxArchives, 0, false, kDefaultMaxArchives},
      {PackageOption::kMaxArchives, -5, false, kDefaultMaxArchives},
      {PackageOption::kMaxArchives, 1, true, 1},
      {PackageOption::kMaxArchives, int64_t{1} << 40, true, int64_t{1} << 40},
      {PackageOption::kRequireCatalog, 2, false, 0},
      {PackageOption::kRequireCatalog, 1, true, 1},
      {PackageOption::kLowestSequence, -1, false, 0},
      {PackageOption::kLowestSequence, INT64_MAX, true, INT64_MAX},
      {PackageOption::kLowestSequence, 0, true, 0},
      {static_cast<PackageOption>(99), 1, false, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(package_->SetOption(c.option, c.value), c.accepted)
        << static_cast<int>(c.option) << " = " << c.value;
    EXPECT_EQ(package_->GetOption(c.option), c.after)
        << static_cast<int>(c.option) << " = " << c.value;
  }
  // Options are the package's configuration: Unload keeps them.
  package_->Unload(ResultCallback());
  // 1 << 40 is the last value the table got accepted for this option. It needs more than 32 bits,
  // so it would also show a narrowing on the way in or out.
  EXPECT_EQ(package_->GetOption(PackageOption::kMaxArchives), int64_t{1} << 40);
}

TEST_F(TolvanePackageTest, GetManifestValueLeavesTheOutputAloneWhenAbsent) {
  // Nothing was loaded, so there is no manifest to search, and even the identity names and the
  // empty name count as absent.
  for (const char* name : {"uid", "name", "version", "", "missing"}) {
    std::string output = "as it was";
    package_->GetManifestValue(name, output);
    EXPECT_EQ(output, "as it was") << name;
  }
  std::string empty_output;
  package_->GetManifestValue("uid", empty_output);
  EXPECT_EQ(empty_output, "");
}

TEST_F(TolvanePackageTest, AnAbsentMemberIsReportedAtOnceOnTheCallingThread) {
  int runs = 0;
  OpResult seen;
  // The callback receives an empty string on failure and copies it here, so this text must be gone
  // afterwards. SyncGetContext differs: it leaves the caller's string as it was.
  std::string seen_bytes = "untouched";
  package_->AsyncGetContext(
      BASE_WIDE("absent.txt"),
      base::BindRepeating(
          [](int* count, OpResult* out, std::string* bytes_out,
             std::thread::id caller, OpResult r, const std::string& bytes) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++*count;
            *out = r;
            *bytes_out = bytes;
          },
          &runs, &seen, &seen_bytes, std::this_thread::get_id()));
  // The count is read with no loop run in between. The callback therefore ran inside
  // AsyncGetContext, which is also why it may hold the addresses of these locals.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen.code, kResultPackageFailure);
  EXPECT_EQ(seen_bytes, "");
}

}  // namespace
}  // namespace tolvane
