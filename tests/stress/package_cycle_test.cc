// The load, fetch and release cycle, repeated: nothing may accumulate.
// Worker threads, open files and queued tasks must return to where they
// started after every cycle; under AddressSanitizer, LeakSanitizer also
// checks that no allocation outlives the run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/message_loop.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane_mgr.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

constexpr int kCycles = 60;
constexpr char kPackageName[] = "cycle";
constexpr auto kReplyDeadline = std::chrono::seconds(60);

using Members = std::vector<std::pair<std::string, std::string>>;

// Threads and open descriptors of this process; -1 where the platform does
// not say.
std::ptrdiff_t CountEntries(const char* folder) {
#if defined(_WIN32)
  // Under Wine a /proc may be visible, but it describes the emulator's
  // process, whose threads and files come and go on their own.
  (void)folder;
  return -1;
#endif
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return -1;
  return std::distance(it, std::filesystem::directory_iterator());
}

struct ProcessUsage {
  std::ptrdiff_t threads = CountEntries("/proc/self/task");
  std::ptrdiff_t files = CountEntries("/proc/self/fd");
  bool operator==(const ProcessUsage& other) const {
    return threads == other.threads && files == other.files;
  }
};

class PackageCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = {{"res/one", std::string(3000, '1')}, {"res/two", "two"}};
    b_ = {{"res/three", std::string(513, '3')}};
    test::TestPackage(dir_.path())
        .Add("Manifest.xml", test::MakeManifest("uid", "cycle", "1"))
        .Add("a.tar", test::MakeTar(a_))
        .Add("b.tar", test::MakeTar(b_))
        .WriteSignList();
  }

  ITolvane* LoadPackage() {
    ITolvane* package = manager_.GetPackage(kPackageName);
    package->SetRootPath(test::ToWide(dir_.path()));
    OpResult outcome;
    package->Load(base::BindRepeating(
        [&outcome](OpResult result) { outcome = std::move(result); }));
    EXPECT_EQ(outcome.code, kResultOk) << outcome.message;
    return package;
  }

  // Requests every member asynchronously; returns how many requests.
  int RequestAll(ITolvane* package, int* replies) {
    int requests = 0;
    for (const Members* members : {&a_, &b_}) {
      for (const auto& [name, content] : *members) {
        ++requests;
        package->AsyncGetContext(
            test::Wide(name),
            base::BindRepeating([replies, expected = content](
                                    OpResult result, const std::string& bytes) {
              ++*replies;
              EXPECT_EQ(result.code, kResultOk);
              EXPECT_EQ(bytes, expected);
            }));
      }
    }
    return requests;
  }

  void RunLoopUntil(const int* replies, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
    while (*replies < wanted && std::chrono::steady_clock::now() < deadline)
      base::GetUIMessageLoop()->RunFor(std::chrono::milliseconds(1));
    ASSERT_EQ(*replies, wanted);
  }

  // One whole cycle: load, read every member both ways, release.
  void Cycle() {
    ITolvane* package = LoadPackage();
    for (const Members* members : {&a_, &b_}) {
      for (const auto& [name, content] : *members) {
        std::string bytes;
        EXPECT_EQ(package->SyncGetContext(test::Wide(name), bytes).code, kResultOk);
        EXPECT_EQ(bytes, content);
      }
    }
    int replies = 0;
    const int requests = RequestAll(package, &replies);
    RunLoopUntil(&replies, requests);
    manager_.ReleasePackage(kPackageName);
  }

  test::ScopedTempDir dir_;
  Members a_, b_;
  TolvaneMgr manager_;
};

TEST_F(PackageCycleTest, RepeatedCyclesLeaveNoThreadFileOrTaskBehind) {
  Cycle();  // Warms up whatever is made once per process.
  const ProcessUsage before;
  for (int i = 0; i < kCycles; ++i) {
    Cycle();
    ASSERT_EQ(base::GetUIMessageLoop()->PendingTaskCount(), 0u) << "cycle " << i;
  }
  const ProcessUsage after;
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.files, before.files);
}

// Releasing or unloading with replies still under way drops them, and what
// they carried goes with them.
TEST_F(PackageCycleTest, CyclesEndedWithRepliesPendingLeaveNothingBehind) {
  Cycle();
  const ProcessUsage before;
  int replies = 0;
  for (int i = 0; i < kCycles; ++i) {
    ITolvane* package = LoadPackage();
    RequestAll(package, &replies);
    if (i % 2 == 0) package->Unload(ResultCallback());
    manager_.ReleasePackage(kPackageName);
    base::GetUIMessageLoop()->RunUntilIdle();
  }
  EXPECT_EQ(base::GetUIMessageLoop()->PendingTaskCount(), 0u);
  // A reply may have been posted before its package went, but never run.
  EXPECT_EQ(replies, 0);
  EXPECT_TRUE(ProcessUsage() == before);
}

}  // namespace
}  // namespace tolvane
