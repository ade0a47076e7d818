#include "base/shared_lock_impl.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <random>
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

// New locks, first taken by several threads at once, with holds of both
// kinds mixed at random: the pattern of a package's slots and loaders. (The
// MinGW runtime's pthread reader-writer lock lets holds overlap here.)
TEST(SharedLockImplTest, NewLocksUnderMixedHoldsStayExclusive) {
  constexpr int kLocks = 3;
  constexpr int kThreads = 6;
  constexpr int kBatches = 100;
  constexpr int kHoldsPerThread = 3000;
  struct Guarded {
    internal::SharedLockImpl lock;
    std::atomic<int> sharers{0};
    std::atomic<int> holders{0};  // Exclusive.
  };
  std::atomic<int> overlaps{0};
  for (int batch = 0; batch < kBatches && overlaps.load() == 0; ++batch) {
    std::array<Guarded, kLocks> guarded;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&guarded, &overlaps, seed = batch * kThreads + t] {
        std::minstd_rand random(static_cast<unsigned>(seed) + 1);
        for (int i = 0; i < kHoldsPerThread; ++i) {
          Guarded& g = guarded[random() % kLocks];
          if (random() % 5 == 0) {
            AutoExclusiveLock hold(g.lock);
            if (g.holders.fetch_add(1) != 0 || g.sharers.load() != 0)
              overlaps.fetch_add(1);
            g.holders.fetch_sub(1);
          } else {
            AutoSharedLock hold(g.lock);
            g.sharers.fetch_add(1);
            if (g.holders.load() != 0) overlaps.fetch_add(1);
            g.sharers.fetch_sub(1);
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(overlaps.load(), 0);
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
