/*
 * Checks that a LockImpl admits one thread at a time, whether held through AutoLock or by Lock and
 * Unlock. One test has many threads contend for it; the other asks from a second thread whether it
 * is free.
 */
#include "base/lock_impl.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(LockImplTest, AutoLockExcludesOtherThreads) {
  internal::LockImpl lock;
  constexpr int kThreads = 8;
  constexpr int kIncrements = 10000;
  long counter = 0;  // Guarded by `lock`; a race shows under ThreadSanitizer.
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&lock, &counter] {
      for (int i = 0; i < kIncrements; ++i) {
        // Taken and released on each pass, so the threads can interleave between increments.
        AutoLock hold(lock);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kIncrements);
}

TEST(LockImplTest, TryFailsWhileAnotherThreadHoldsTheLock) {
  internal::LockImpl lock;
  lock.Lock();
  // Asked on another thread because the holder's own Try would not show exclusion between threads.
  // get() waits for the answer, so Unlock cannot come first.
  std::async(std::launch::async, [&lock] { EXPECT_FALSE(lock.Try()); }).get();
  lock.Unlock();
  std::async(std::launch::async, [&lock] {
    if (lock.Try()) {
      lock.Unlock();
    } else {
      ADD_FAILURE() << "Try failed on a free lock";
    }
  }).get();
  {
    AutoLock hold(lock);
    std::async(std::launch::async, [&lock] { EXPECT_FALSE(lock.Try()); }).get();
  }
  // AutoLock released it.
  if (lock.Try()) {
    lock.Unlock();
  } else {
    ADD_FAILURE() << "AutoLock left the lock held";
  }
}

}  // namespace
}  // namespace base
