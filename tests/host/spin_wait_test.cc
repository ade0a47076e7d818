#include "base/spin_wait.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace base {
namespace {

TEST(SpinWaitTest, StopsAtTheFirstLookThatFindsTheConditionTrue) {
  SpinWait spin(1);
  int looks = 0;
  EXPECT_TRUE(spin.SpinUntil([&] { return ++looks == 3; }));
  EXPECT_EQ(looks, 3);
}

// Fruitless spins in a row, and only those, end in a rest: a spin that
// finds its condition starts the count again.
TEST(SpinWaitTest, FruitlessSpinsInARowAreFollowedByARestWithoutLooking) {
  SpinWait spin(1);
  int looks = 0;
  const auto fruitless = [&] {
    const int before = looks;
    EXPECT_FALSE(spin.SpinUntil([&] { return ++looks == 0; }));
    EXPECT_GT(looks, before);
  };
  for (int i = 1; i < SpinWait::kFruitlessSpinsBeforeRest; ++i) fruitless();
  EXPECT_TRUE(spin.SpinUntil([] { return true; }));
  for (int i = 0; i < SpinWait::kFruitlessSpinsBeforeRest; ++i) fruitless();
  // Right after them, within the rest: the call returns without looking.
  const int before = looks;
  EXPECT_FALSE(spin.SpinUntil([&] { return ++looks > 0; }));
  EXPECT_EQ(looks, before);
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
