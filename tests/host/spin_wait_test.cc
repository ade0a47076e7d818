#include "base/spin_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace base {
namespace {

using std::chrono::microseconds;

// The time the SpinWaits of these tests read: it moves only when a test
// moves it, so no test depends on how fast this machine runs it.
SpinWait::Clock::time_point fake_now;
SpinWait::Clock::time_point FakeNow() { return fake_now; }

TEST(SpinWaitTest, StopsAtTheFirstLookThatFindsTheConditionTrue) {
  SpinWait spin(1, &FakeNow);
  int looks = 0;
  EXPECT_TRUE(spin.SpinUntil([&] { return ++looks == 3; }));
  EXPECT_EQ(looks, 3);
}

// Fruitless spins in a row, and only those, end in a rest: a spin that
// finds its condition starts the count again.
TEST(SpinWaitTest, FruitlessSpinsInARowAreFollowedByARestWithoutLooking) {
  SpinWait spin(1, &FakeNow);
  constexpr microseconds kStep{10};
  int looks = 0;
  // Each look takes kStep: a spin gives up once kSpinTime has passed.
  const auto fruitless = [&] {
    const int before = looks;
    EXPECT_FALSE(spin.SpinUntil([&] {
      ++looks;
      fake_now += kStep;
      return false;
    }));
    EXPECT_EQ(looks - before, SpinWait::kSpinTime / kStep);
  };
  for (int i = 1; i < SpinWait::kFruitlessSpinsBeforeRest; ++i) fruitless();
  EXPECT_TRUE(spin.SpinUntil([] { return true; }));
  for (int i = 0; i < SpinWait::kFruitlessSpinsBeforeRest; ++i) fruitless();
  const auto look = [&looks] { return ++looks > 0; };
  // Within the rest the call returns without looking, up to its last moment.
  const int before = looks;
  EXPECT_FALSE(spin.SpinUntil(look));
  fake_now += SpinWait::kRestAfterFruitlessSpin - microseconds(1);
  EXPECT_FALSE(spin.SpinUntil(look));
  EXPECT_EQ(looks, before);
  // Once it is over, the SpinWait looks again; a spin that finds what it
  // waits for leaves no rest behind.
  fake_now += microseconds(1);
  EXPECT_TRUE(spin.SpinUntil(look));
  EXPECT_TRUE(spin.SpinUntil(look));
  EXPECT_EQ(looks, before + 2);
}

TEST(SpinWaitTest, NoCoreToSpareMeansNoSpin) {
  SpinWait spin(0);
  int looks = 0;
  EXPECT_FALSE(spin.SpinUntil([&] { return ++looks > 0; }));
  EXPECT_EQ(looks, 0);
}

TEST(SpinWaitTest, SpinWaitsOfTheProcessShareTheLimit) {
  // One SpinWait spins on another thread, held inside its first look; a
  // second may not spin beside it under a limit of one, and may after.
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread spinner([&] {
    SpinWait first(1);
    bool told = false;
    EXPECT_TRUE(first.SpinUntil([&] {
      if (!told) {
        told = true;
        inside.set_value();
        released.wait();
      }
      return true;
    }));
  });
  inside.get_future().wait();
  int looks = 0;
  SpinWait second(1);
  EXPECT_FALSE(second.SpinUntil([&] { return ++looks > 0; }));
  EXPECT_EQ(looks, 0);
  release.set_value();
  spinner.join();
  EXPECT_TRUE(second.SpinUntil([&] { return ++looks > 0; }));
  EXPECT_EQ(looks, 1);
}

}  // namespace
}  // namespace base
