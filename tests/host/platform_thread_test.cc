#include "base/platform_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace base {
namespace {

TEST(PlatformThreadTest, RunsTheBodyOnAnotherThreadAndJoinWaitsForIt) {
  PlatformThread thread;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  std::thread::id where;
  ASSERT_TRUE(thread.Create([&] {
    where = std::this_thread::get_id();
    released.wait();
    finished.store(true);
  }));
  EXPECT_TRUE(thread.IsJoinable());
  EXPECT_FALSE(thread.IsCurrent());
  release.set_value();
  thread.Join();
  EXPECT_TRUE(finished.load());
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_FALSE(thread.IsJoinable());
  thread.Join();  // Harmless now.
}

TEST(PlatformThreadTest, RefusesAnEmptyBodyAndASecondThread) {
  PlatformThread thread;
  EXPECT_FALSE(thread.Create(std::function<void()>()));
  EXPECT_FALSE(thread.IsJoinable());

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(thread.Create([released] { released.wait(); }));
  std::atomic<bool> second_ran{false};
  EXPECT_FALSE(thread.Create([&] { second_ran.store(true); }));
  release.set_value();
  thread.Join();
  EXPECT_FALSE(second_ran.load());
  // Joined, it takes a new thread.
  ASSERT_TRUE(thread.Create([&] { second_ran.store(true); }));
  thread.Join();
  EXPECT_TRUE(second_ran.load());
}

TEST(PlatformThreadTest, DestructionAndAssignmentJoinTheThreadHeld) {
  std::atomic<int> finished{0};
  auto slow = [&finished] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished.fetch_add(1);
  };
  {
    PlatformThread thread;
    ASSERT_TRUE(thread.Create(slow));
  }
  EXPECT_EQ(finished.load(), 1);

  PlatformThread target;
  ASSERT_TRUE(target.Create(slow));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  PlatformThread source;
  ASSERT_TRUE(source.Create([&finished, released] {
    released.wait();
    finished.fetch_add(1);
  }));
  target = std::move(source);  // Joins the first before taking the second.
  EXPECT_EQ(finished.load(), 2);
  EXPECT_FALSE(source.IsJoinable());
  EXPECT_TRUE(target.IsJoinable());
  release.set_value();
  target.Join();
  EXPECT_EQ(finished.load(), 3);
}

TEST(PlatformThreadTest, MovedThreadsAreJoinedFromWhereTheyWentTo) {
  std::atomic<int> finished{0};
  std::vector<PlatformThread> threads;
  for (int i = 0; i < 8; ++i) {
    PlatformThread thread;
    ASSERT_TRUE(thread.Create([&finished] { finished.fetch_add(1); }));
    threads.push_back(std::move(thread));
    EXPECT_FALSE(thread.IsJoinable());
  }
  for (PlatformThread& thread : threads) thread.Join();
  EXPECT_EQ(finished.load(), 8);
}

// A thread that joins or destroys its own handle cannot wait for itself: it
// is let go instead of deadlocking.
TEST(PlatformThreadTest, JoinOnTheThreadItselfDetaches) {
  PlatformThread thread;
  std::promise<void> start;
  std::shared_future<void> started = start.get_future().share();
  std::promise<bool> was_current;
  std::promise<bool> joinable_after;
  ASSERT_TRUE(thread.Create([&, started] {
    started.wait();
    was_current.set_value(thread.IsCurrent());
    thread.Join();
    joinable_after.set_value(thread.IsJoinable());
  }));
  start.set_value();
  EXPECT_TRUE(was_current.get_future().get());
  EXPECT_FALSE(joinable_after.get_future().get());
}

// Uses about `bytes` of stack in frames of 4 KiB; returns the number of
// frames. Each frame is read after the call below it returns, so every one
// stays on the stack at once.
int UseStack(std::size_t bytes) {
  volatile char frame[4096];
  frame[0] = 1;
  frame[sizeof(frame) - 1] = 0;
  const int below = bytes > sizeof(frame) ? UseStack(bytes - sizeof(frame)) : 0;
  return below + frame[0] + frame[sizeof(frame) - 1];
}

TEST(PlatformThreadTest, ABodyWithADeepishStackRunsWithinTheSmallReserve) {
  PlatformThread thread;
  int frames = 0;
  ASSERT_TRUE(thread.Create([&frames] { frames = UseStack(128 * 1024); }));
  thread.Join();
  EXPECT_EQ(frames, 32);
}

// The stack the OS gave the calling thread, in bytes; 0 if unknown.
#if defined(_WIN32)
std::size_t CurrentStackSize() {
  // The stack is one reservation: add up the regions that share the
  // allocation holding this frame.
  MEMORY_BASIC_INFORMATION region = {};
  if (::VirtualQuery(&region, &region, sizeof(region)) == 0) return 0;
  const void* const reservation = region.AllocationBase;
  std::size_t size = 0;
  const char* next = static_cast<const char*>(reservation);
  while (::VirtualQuery(next, &region, sizeof(region)) != 0 &&
         region.AllocationBase == reservation) {
    size += region.RegionSize;
    next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }
  return size;
}

// Wine gives no thread less than 1 MiB of reserve, whatever was asked; on
// Windows itself the reserve is what was asked, rounded up to 64 KiB.
std::size_t ReserveGot(std::size_t asked) {
  constexpr std::size_t kWineFloor = 1024 * 1024;
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine =
      ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return wine && asked < kWineFloor ? kWineFloor : asked;
}
#else
std::size_t ReserveGot(std::size_t asked) { return asked; }

std::size_t CurrentStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}
#endif

TEST(PlatformThreadTest, TheThreadGetsTheStackSizeAskedFor) {
  // Ascending: the C library may hand a new thread the cached stack of an
  // ended one up to a few times larger than asked.
  for (const std::size_t asked : {std::size_t{256 * 1024}, std::size_t{2048 * 1024}}) {
    SCOPED_TRACE(asked);
    PlatformThread thread;
    std::size_t size = 0;
    ASSERT_TRUE(thread.Create([&size] { size = CurrentStackSize(); }, asked));
    thread.Join();
    EXPECT_EQ(size, ReserveGot(asked));
  }
  // The default, far below what was cached last.
  PlatformThread thread;
  std::size_t size = 0;
  ASSERT_TRUE(thread.Create([&size] { size = CurrentStackSize(); }));
  thread.Join();
  EXPECT_EQ(size, ReserveGot(256 * 1024));
}

}  // namespace
}  // namespace base
