// Memory that runs out, at any one allocation or at every one, is reported
// by the interface's calls as a failure: no exception leaves them, no
// thread of the library ends the process, and the package is left as a
// failed load leaves it, ready for the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "biz/tolvane.h"
#include "biz/tolvane_mgr.h"
#include "support/allocation_meter.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "support/ui_thread.h"

namespace tolvane {
namespace {

// On Windows the C++ runtime is a DLL of its own: the strings it allocates
// for (copies, a read's buffer) are out of the seam's sight, and calls that
// need memory only for them may succeed there.
#if defined(_WIN32)
constexpr bool kSeesStrings = false;
#else
constexpr bool kSeesStrings = true;
#endif

// Far more allocations than any call here makes.
constexpr uint64_t kMostAllocations = 20000;

constexpr char kUid[] = "a uid long enough to need memory";
constexpr char kName[] = "a name long enough to need memory";

// What a callback saw, kept without allocating: it may run while
// allocations fail.
struct Seen {
  std::atomic<int> runs{0};
  std::atomic<int32_t> code{-1};
};

ResultCallback Record(Seen* seen) {
  return base::BindRepeating(
      [](Seen* into, OpResult result) {
        into->code.store(result.code);
        ++into->runs;
      },
      seen);
}

ContextCallback RecordReply(Seen* seen) {
  return base::BindRepeating(
      [](Seen* into, OpResult result, const std::string&) {
        into->code.store(result.code);
        ++into->runs;
      },
      seen);
}

bool AwaitRuns(const Seen& seen, int runs) {
  const auto give_up = std::chrono::steady_clock::now() + test::kLongWait;
  while (seen.runs.load() < runs && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return seen.runs.load() >= runs;
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::AllocationsAreSeen())
      GTEST_SKIP() << "this build's runtime owns operator new";
    test::TestPackage(dir_.path())
        // Texts too long to sit in a string's own storage: copying them
        // allocates.
        .Add("Manifest.xml", test::MakeManifest(kUid, kName, "1.0"))
        .Add("a.tar", test::MakeTar({{"a/member", std::string(3000, 'a')}}))
        .Add("b.tar", test::MakeTar({{"b/member", "b bytes"}}))
        .Add("plain.bin", "plain")
        .WriteSignList();
  }

  // Loads `package` as it is; code 0 expected.
  void LoadNormally(Tolvane* package) {
    Seen seen;
    package->Load(Record(&seen));
    ASSERT_EQ(seen.code.load(), kResultOk);
    std::string bytes;
    EXPECT_EQ(package->SyncGetContext(test::Wide("b/member"), bytes).code, kResultOk);
    EXPECT_EQ(bytes, "b bytes");
  }

  test::ScopedTempDir dir_;
};

// Each allocation of a load in turn fails, once. The load reports code 0
// or 5, once, and the package then unloads and loads again in full.
TEST_F(OutOfMemoryTest, ALoadReportsMemoryRunningOutAndLeavesThePackageUsable) {
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "checked" : "unchecked");
    bool finished = false;
    uint64_t allocations = 0;
    for (uint64_t nth = 1; nth <= kMostAllocations && !finished; ++nth) {
      allocations = nth - 1;
      Tolvane package;
      package.SetVerifySign(verify);
      package.SetRootPath(test::ToWide(dir_.path()));
      Seen seen;
      ResultCallback callback = Record(&seen);
      bool struck = false;
      {
        test::AllocationFailure failure(nth);
        package.Load(callback);
        struck = failure.Struck();
      }
      finished = !struck;
      ASSERT_EQ(seen.runs.load(), 1) << "allocation " << nth;
      const int32_t code = seen.code.load();
      ASSERT_TRUE(code == kResultOk || (struck && code == kResultPackageFailure))
          << "allocation " << nth << ": code " << code;
      package.Unload(ResultCallback());
      LoadNormally(&package);
    }
    EXPECT_TRUE(finished) << "a load made more than " << kMostAllocations
                          << " allocations";
    std::printf("%s load: %d allocations\n", verify ? "checked" : "unchecked",
                static_cast<int>(allocations));
  }
}

// With every allocation failing, each call of the interface still answers:
// a failure, or what it holds without allocating.
TEST_F(OutOfMemoryTest, EveryCallAnswersWhenNoAllocationSucceeds) {
  test::UiThread ui;
  TolvaneMgr manager;
  Tolvane package;
  package.SetRootPath(test::ToWide(dir_.path()));
  LoadNormally(&package);
  const base::WideString member = test::Wide("a/member");
  const base::WideString long_member = test::Wide(std::string(300, 'm'));
  const base::WideString root = test::ToWide(dir_.path());
  const std::string new_name = "a package name long enough to need memory";
  std::string output = "untouched";
  std::string manifest_value = "untouched";
  Seen loaded, fetched, fetched_long;
  ResultCallback load_callback = Record(&loaded);
  ContextCallback fetch_callback = RecordReply(&fetched);
  ContextCallback fetch_long_callback = RecordReply(&fetched_long);
  bool has_file = false;
  OpResult read;
  std::string uid = "untouched";
  ITolvane* new_package = &package;
  {
    test::AllocationFailure failure(1, /*sticky=*/true);
    has_file = package.HasFile(member);
    read = package.SyncGetContext(member, output);
    package.AsyncGetContext(member, fetch_callback);
    package.AsyncGetContext(long_member, fetch_long_callback);
    uid = package.GetUid();
    package.GetManifestValue("name", manifest_value);
    new_package = manager.GetPackage(new_name);
    package.SetRootPath(root);
    package.Load(load_callback);
  }
  EXPECT_TRUE(has_file);  // A name this short needs no memory.
  if (kSeesStrings) {
    EXPECT_EQ(read.code, kResultPackageFailure);
    EXPECT_EQ(read.message, "out of memory");
    EXPECT_EQ(output, "untouched");
    EXPECT_EQ(uid, "");
    EXPECT_EQ(manifest_value, "untouched");
  } else {
    EXPECT_TRUE(read.code == kResultOk || read.code == kResultPackageFailure);
  }
  // Answered at once, on the calling thread.
  EXPECT_EQ(fetched.runs.load(), 1);
  EXPECT_EQ(fetched.code.load(), kResultPackageFailure);
  EXPECT_EQ(fetched_long.runs.load(), 1);
  EXPECT_EQ(new_package, nullptr);
  EXPECT_EQ(loaded.runs.load(), 1);
  EXPECT_EQ(loaded.code.load(), kResultPackageFailure);
  // Loaded archives stay, as after any failed load; the package works on.
  std::string bytes;
  EXPECT_EQ(package.SyncGetContext(member, bytes).code, kResultOk);
  EXPECT_NE(manager.GetPackage(new_name), nullptr);
}

// Each allocation of a burst of fetches in turn fails, once, wherever it is
// made (the callers, the archive's worker, the replies' way to the UI
// thread). Each fetch is answered at most once, and a fetch after them is
// answered in full.
TEST_F(OutOfMemoryTest, AFetchIsAnsweredAtMostOnceAndTheNextInFull) {
  constexpr int kBurst = 8;
  test::UiThread ui;
  const base::WideString member = test::Wide("a/member");
  bool finished = false;
  for (uint64_t nth = 1; nth <= kMostAllocations && !finished; ++nth) {
    // A package of its own each time, so that every queue on the way
    // starts empty and grows under the failure.
    Tolvane package;
    package.SetRootPath(test::ToWide(dir_.path()));
    LoadNormally(&package);
    Seen burst[kBurst];
    Seen next;
    std::vector<ContextCallback> callbacks;
    for (Seen& seen : burst) callbacks.push_back(RecordReply(&seen));
    ContextCallback next_callback = RecordReply(&next);
    const auto answered = [&burst] {
      for (const Seen& seen : burst)
        if (seen.runs.load() == 0) return false;
      return true;
    };
    bool struck = false;
    {
      test::AllocationFailure failure(nth);
      for (const ContextCallback& callback : callbacks)
        package.AsyncGetContext(member, callback);
      // Until every reply came or the failure struck, on whichever thread.
      const auto give_up = std::chrono::steady_clock::now() + test::kLongWait;
      while (!answered() && !failure.Struck() &&
             std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
      struck = failure.Struck();
    }
    ASSERT_TRUE(struck || answered()) << "allocation " << nth;
    finished = !struck;
    package.AsyncGetContext(member, next_callback);
    ASSERT_TRUE(AwaitRuns(next, 1)) << "allocation " << nth;
    EXPECT_EQ(next.code.load(), kResultOk) << "allocation " << nth;
    test::UiThread::Flush();
    for (const Seen& seen : burst) {
      ASSERT_LE(seen.runs.load(), 1) << "allocation " << nth;
      const int32_t code = seen.code.load();
      EXPECT_TRUE(seen.runs.load() == 0 || code == kResultOk ||
                  code == kResultPackageFailure || code == kResultLoaderFailure)
          << "allocation " << nth;
    }
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace tolvane
