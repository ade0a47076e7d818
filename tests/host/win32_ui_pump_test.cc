// The UI loop delivered through a real Win32 message pump.
#include "base/win32_ui_pump.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace base {
namespace {

// More than a thread's Win32 queue holds (10,000 posted messages).
constexpr int kManyTasks = 20000;
// Ends a pump that has stopped receiving its wake-ups, so that a lost
// wake-up fails the test instead of hanging it.
constexpr UINT kHangGuardMilliseconds = 60000;

struct PumpRecord {
  std::atomic<int> ran{0};
  std::atomic<int> ran_elsewhere{0};
  DWORD pump_thread = ::GetCurrentThreadId();
};

void CountTask(PumpRecord* record, int quit_after) {
  if (::GetCurrentThreadId() != record->pump_thread) ++record->ran_elsewhere;
  if (++record->ran == quit_after) ::PostQuitMessage(0);
}

void PostCountTasks(PumpRecord* record, int count) {
  for (int i = 0; i < count; ++i)
    GetUIMessageLoop()->task_runner()->PostTask(
        BASE_FROM_HERE,
        BindOnce(&CountTask, record, count));
}

constexpr int kPumpHung = -1;

// Runs GetMessage/DispatchMessage until WM_QUIT. Returns the number of
// window messages dispatched, or kPumpHung if the hang guard ended it.
int PumpUntilQuit() {
  const UINT_PTR guard =
      ::SetTimer(nullptr, 0, kHangGuardMilliseconds, nullptr);
  int dispatched = 0;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.wParam == guard) {
      dispatched = kPumpHung;
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    if (message.hwnd != nullptr) ++dispatched;
  }
  ::KillTimer(nullptr, guard);
  return dispatched;
}

class Win32UIPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pump_ = Win32UIPump::Attach();
    ASSERT_NE(pump_, nullptr);
  }
  void TearDown() override {
    pump_.reset();
    GetUIMessageLoop()->RunUntilIdle();
  }

  std::unique_ptr<Win32UIPump> pump_;
  PumpRecord record_;
};

TEST_F(Win32UIPumpTest, TasksFromAnotherThreadRunOnThePumpThread) {
  std::thread poster(&PostCountTasks, &record_, 100);
  EXPECT_NE(PumpUntilQuit(), kPumpHung);
  poster.join();
  EXPECT_EQ(record_.ran, 100);
  EXPECT_EQ(record_.ran_elsewhere, 0);
}

TEST_F(Win32UIPumpTest, MoreTasksThanTheWin32QueueHoldsAllRun) {
  // Posted while the pump drains, so wake-ups race with the tasks they
  // announce.
  std::thread poster(&PostCountTasks, &record_, kManyTasks);
  EXPECT_NE(PumpUntilQuit(), kPumpHung);
  poster.join();
  EXPECT_EQ(record_.ran, kManyTasks);
  EXPECT_EQ(record_.ran_elsewhere, 0);
}

TEST_F(Win32UIPumpTest, ManyTasksPostedBeforeThePumpRunsNeedOneMessage) {
  PostCountTasks(&record_, kManyTasks);
  // One wake-up is pending, not one message per task: the thread's queue
  // still takes messages of its own.
  EXPECT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0));
  EXPECT_EQ(PumpUntilQuit(), 1);
  EXPECT_EQ(record_.ran, kManyTasks);
}

// The whole path a host sees: the read runs on the archive's worker, and the
// reply arrives inside the host's own DispatchMessage.
TEST_F(Win32UIPumpTest, AsynchronousFetchRepliesThroughThePump) {
  tolvane::test::ScopedTempDir temp;
  tolvane::test::TestPackage(temp.path())
      .Add("data.tar", tolvane::test::MakeTar({{"a.txt", "alpha"}}))
      .WriteSignList();
  tolvane::Tolvane package;
  package.SetRootPath(tolvane::test::ToWide(temp.path()));
  tolvane::OpResult loaded;
  package.Load(base::BindRepeating(
      [](tolvane::OpResult* out, tolvane::OpResult r) { *out = std::move(r); },
      &loaded));
  ASSERT_EQ(loaded.code, tolvane::kResultOk) << loaded.message;

  std::string reply;
  DWORD reply_thread = 0;
  package.AsyncGetContext(
      tolvane::test::Wide("a.txt"),
      base::BindRepeating(
          [](std::string* bytes_out, DWORD* thread_out,
             tolvane::OpResult result, const std::string& bytes) {
            *bytes_out = result.code == tolvane::kResultOk ? bytes
                                                           : result.message;
            *thread_out = ::GetCurrentThreadId();
            ::PostQuitMessage(0);
          },
          &reply, &reply_thread));
  EXPECT_NE(PumpUntilQuit(), kPumpHung);
  EXPECT_EQ(reply, "alpha");
  EXPECT_EQ(reply_thread, record_.pump_thread);
}

// The pump does not take the host's hook slot: both are woken, and
// attaching or detaching the pump leaves the hook in place.
TEST_F(Win32UIPumpTest, AHostsWakeUpHookIsCalledBesideThePump) {
  std::atomic<int> hook_calls{0};
  GetUIMessageLoop()->SetWakeUpHook(BindRepeating(
      [](std::atomic<int>* count) { ++*count; }, &hook_calls));
  std::thread poster(&PostCountTasks, &record_, 100);
  EXPECT_NE(PumpUntilQuit(), kPumpHung);
  poster.join();
  EXPECT_EQ(record_.ran, 100);
  EXPECT_GE(hook_calls, 1);

  pump_.reset();
  const int before = hook_calls;
  PumpRecord later;
  PostCountTasks(&later, 1);
  EXPECT_EQ(hook_calls, before + 1);
  EXPECT_EQ(GetUIMessageLoop()->RunQueuedTasks(), 1u);
  GetUIMessageLoop()->SetWakeUpHook(RepeatingClosure());
  MSG message;
  while (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(Win32UIPumpAttachTest, TasksQueuedBeforeAttachRunOnThePump) {
  PumpRecord record;
  PostCountTasks(&record, 3);
  auto pump = Win32UIPump::Attach();
  ASSERT_NE(pump, nullptr);
  EXPECT_NE(PumpUntilQuit(), kPumpHung);
  EXPECT_EQ(record.ran, 3);
}

TEST(Win32UIPumpAttachTest, DetachedLoopKeepsItsTasksForALaterRun) {
  PumpRecord record;
  Win32UIPump::Attach().reset();
  PostCountTasks(&record, 2);
  // Nothing reaches the pump now; the tasks wait in the loop.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    ::DispatchMessageW(&message);
  EXPECT_EQ(record.ran, 0);
  EXPECT_EQ(GetUIMessageLoop()->RunUntilIdle(), 2u);
  EXPECT_EQ(record.ran, 2);
  // The second task asked the (absent) pump to quit; drop that request.
  while (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

}  // namespace
}  // namespace base
