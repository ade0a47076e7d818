// The manager, reached as a host reaches it: through the library's one
// export.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/string_types.h"
#include "tolvane/get_tolvane_mgr.h"
#include "tolvane/i_tolvane.h"
#include "tolvane/i_tolvane_mgr.h"

namespace tolvane {
namespace {

// Every test works on names of its own and releases them at the end, since
// the manager lives as long as the process.
class TolvaneMgrTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests use `manager_` without
  // checking it. TearDown still runs, but `used_` is then empty and the null pointer is not
  // touched.
  void SetUp() override {
    manager_ = GetTolvaneMgr();
    ASSERT_NE(manager_, nullptr);
  }
  // Also runs when a test stopped at an ASSERT. `used_` may hold a name twice, or one the test has
  // released already, so this relies on such a release being harmless.
  void TearDown() override {
    for (const std::string& name : used_) manager_->ReleasePackage(name);
  }
  // Notes the name before asking for it, so that TearDown releases it however the test ends.
  // `used_` has no lock: call this from the test's own thread only.
  ITolvane* Get(const std::string& name) {
    used_.push_back(name);
    return manager_->GetPackage(name);
  }

  ITolvaneMgr* manager_ = nullptr;
  std::vector<std::string> used_;
};

TEST_F(TolvaneMgrTest, GetTolvaneMgrReturnsTheSameManagerOnEveryCall) {
  EXPECT_EQ(GetTolvaneMgr(), manager_);
  EXPECT_EQ(GetTolvaneMgr(), GetTolvaneMgr());
}

TEST_F(TolvaneMgrTest, HostDataIsZeroUntilSetAndAgainAfterClear) {
  EXPECT_EQ(manager_->GetHostData(), 0u);
  // The explicit 0 shows that zero can be set like other values; 7 comes last so that the clear
  // below starts from a non-zero value.
  for (const uint32_t value : {1u, 0xDEADBEEFu, 0xFFFFFFFFu, 0u, 7u}) {
    EXPECT_TRUE(manager_->SetHostData(value));
    EXPECT_EQ(manager_->GetHostData(), value);
  }
  EXPECT_TRUE(manager_->ClearHostData());
  EXPECT_EQ(manager_->GetHostData(), 0u);
  EXPECT_TRUE(manager_->ClearHostData());  // Clearing twice is fine.
  EXPECT_EQ(manager_->GetHostData(), 0u);
}

TEST_F(TolvaneMgrTest, NamesMatchByteForByte) {
  ITolvane* const first = Get("mgr.names");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Get("mgr.names"), first);
  const std::string kDistinct[] = {
      "MGR.NAMES", "Mgr.names", "mgr.names ", "mgr.name", "",
      std::string("mgr.names\0", 10), "mgr.n\xC3\xA1mes",
  };
  // No package is released while this list grows, so different pointers do mean different
  // packages.
  std::vector<ITolvane*> seen = {first};
  for (const std::string& name : kDistinct) {
    ITolvane* const package = Get(name);
    ASSERT_NE(package, nullptr);
    for (ITolvane* other : seen) EXPECT_NE(package, other) << '"' << name << '"';
    seen.push_back(package);
    EXPECT_EQ(Get(name), package);  // And each is found again.
  }
}

TEST_F(TolvaneMgrTest, TheEmptyNameIsAPackageOfItsOwn) {
  ITolvane* const empty = Get("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Get(""), empty);
  // Verification is on by default, so switching it off marks this package apart from the one named
  // by a single space.
  empty->SetVerifySign(false);
  EXPECT_TRUE(Get(" ")->IsVerifySign());
  EXPECT_FALSE(Get("")->IsVerifySign());
}

TEST_F(TolvaneMgrTest, ReleasingAnUnknownOrReleasedNameChangesNothing) {
  ITolvane* const kept = Get("mgr.kept");
  kept->SetVerifySign(false);
  manager_->ReleasePackage("mgr.never-created");
  manager_->ReleasePackage("MGR.KEPT");
  Get("mgr.gone");
  manager_->ReleasePackage("mgr.gone");
  manager_->ReleasePackage("mgr.gone");
  // A package created anew could land at the same address, so the pointer alone proves little; the
  // flag switched off above shows it is the same one.
  EXPECT_EQ(Get("mgr.kept"), kept);
  EXPECT_FALSE(kept->IsVerifySign());
}

TEST_F(TolvaneMgrTest, AReleasedNameComesBackAsAFreshDefaultPackage) {
  ITolvane* const old_package = Get("mgr.fresh");
  old_package->SetVerifySign(false);
  old_package->SetRootPath(BASE_WIDE("/nowhere/at/all"));
  // `old_package` dangles from here on. It is not compared with the new pointer either, since the
  // address may be reused.
  manager_->ReleasePackage("mgr.fresh");

  ITolvane* const package = Get("mgr.fresh");
  ASSERT_NE(package, nullptr);
  EXPECT_TRUE(package->IsVerifySign());
  EXPECT_EQ(package->GetUid(), "");
  EXPECT_EQ(package->GetName(), "");
  EXPECT_EQ(package->GetVersion(), "");
  EXPECT_FALSE(package->HasFile(BASE_WIDE("any.txt")));
  std::string output = "untouched";
  const OpResult read = package->SyncGetContext(BASE_WIDE("any.txt"), output);
  EXPECT_EQ(read.code, kResultPackageFailure);
  EXPECT_EQ(read.detail, 0);
  EXPECT_EQ(read.message, "tarpackage not find");
  EXPECT_EQ(output, "untouched");
  // The root path did not carry over: Load sees an empty one.
  OpResult loaded;
  package->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = r; },
                                    &loaded));
  // Read straight after Load with no message loop run: for this failure the callback must have run
  // before Load returned.
  EXPECT_EQ(loaded.code, kResultPackageFailure);
  EXPECT_EQ(loaded.message, "rootPath is not");
}

// GetPackage and ReleasePackage may be called from any thread. Only the
// manager's own operations are raced here: a package pointer must not be
// used once its name may be released elsewhere.
TEST_F(TolvaneMgrTest, ConcurrentGetAndReleaseOnSharedNamesIsSafe) {
  const std::string kNames[] = {"mgr.race.a", "mgr.race.b", "mgr.race.c"};
  // Listed before the threads start, which then call the manager directly, since Get would change
  // `used_` from several threads.
  for (const std::string& name : kNames) used_.push_back(name);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> null_packages{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &kNames, &null_packages] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string& name = kNames[(t + i) % 3];
        // One call in four releases. As 3 and 4 share no factor, every name gets its turn: i + t =
        // 0, 4 and 8 release the names at 0, 1 and 2.
        if ((i + t) % 4 == 0) {
          manager_->ReleasePackage(name);
        } else if (manager_->GetPackage(name) == nullptr) {
          null_packages++;
        }
        if (i % 64 == 0) manager_->GetHostData();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(null_packages.load(), 0);
  for (const std::string& name : kNames) {
    ITolvane* const package = manager_->GetPackage(name);
    ASSERT_NE(package, nullptr);
    // No thread changes the flag, so the default holds whether the package outlived the race or is
    // created by this call.
    EXPECT_TRUE(package->IsVerifySign());
  }
}

}  // namespace
}  // namespace tolvane
