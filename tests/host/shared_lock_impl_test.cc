#include "base/shared_lock_impl.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(SharedLockImplTest, ExclusiveHoldsExcludeEveryOtherHold) {
  internal::SharedLockImpl lock;
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  // Writers step it twice per hold, so a sharer that got in beside a writer
  // could see it odd (and ThreadSanitizer would see the race).
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&lock, &counter, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          AutoExclusiveLock hold(lock);
          ++counter;
          ++counter;
        } else {
          AutoSharedLock hold(lock);
          ASSERT_EQ(counter % 2, 0);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 2L * (kThreads / 2) * kRounds);
}

TEST(SharedLockImplTest, SharersHoldTheLockTogether) {
  internal::SharedLockImpl lock;
  std::promise<void> first_holds;
  std::promise<void> second_held;
  std::thread first([&] {
    AutoSharedLock hold(lock);
    first_holds.set_value();
    // Returns only once the second sharer got in while this one holds it.
    second_held.get_future().wait();
  });
  first_holds.get_future().wait();
  {
    AutoSharedLock hold(lock);
    second_held.set_value();
  }
  first.join();
  AutoExclusiveLock alone(lock);  // Both shared holds were released.
}

}  // namespace
}  // namespace base
