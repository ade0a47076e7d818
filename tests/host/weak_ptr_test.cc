#include "base/weak_ptr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "base/bind.h"
#include "base/location.h"
#include "base/thread.h"

namespace base {
namespace {

class Target {
 public:
  explicit Target(std::atomic<int>* calls) : calls_(calls) {}
  void Touch() { calls_->fetch_add(1); }
  WeakPtr<Target> GetWeakPtr() { return factory_.GetWeakPtr(); }

 private:
  std::atomic<int>* calls_;
  WeakPtrFactory<Target> factory_{this};
};

TEST(WeakPtrTest, IsValidUntilTheFactoryGoesInEveryCopy) {
  std::atomic<int> calls{0};
  auto target = std::make_unique<Target>(&calls);
  WeakPtr<Target> weak = target->GetWeakPtr();
  WeakPtr<Target> copy = weak;
  WeakPtr<Target> moved_from = weak;
  WeakPtr<Target> moved_to = std::move(moved_from);
  EXPECT_EQ(weak.get(), target.get());
  EXPECT_TRUE(copy);
  EXPECT_TRUE(moved_to);
  target.reset();
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_FALSE(copy);
  EXPECT_FALSE(moved_to);
  // A new object, quite possibly at the same address, does not revive it.
  auto again = std::make_unique<Target>(&calls);
  EXPECT_FALSE(weak);
  EXPECT_NE(weak.get(), again.get());
}

TEST(WeakPtrTest, DefaultAndNullPointersAreNeverValid) {
  EXPECT_FALSE(WeakPtr<Target>());
  EXPECT_FALSE(WeakPtr<Target>(nullptr));
  EXPECT_FALSE(internal::WeakReference().is_valid());
  EXPECT_EQ(internal::WeakPtrBase().get(), nullptr);
}

TEST(WeakPtrTest, ReferencesFromAnOwnerDieWithIt) {
  internal::WeakReference ref;
  {
    internal::WeakReferenceOwner owner;
    ref = owner.GetRef();
    EXPECT_TRUE(ref.is_valid());
  }
  EXPECT_FALSE(ref.is_valid());
}

// The case the library depends on: the owner goes on one thread while a task
// bound to a weak pointer waits in another thread's queue. The task, tested
// on the thread that runs it, must do nothing.
TEST(WeakPtrTest, ATaskQueuedOnAnotherThreadDoesNothingOnceItsTargetHasGone) {
  Thread worker("ovrel.tarloader");
  ASSERT_TRUE(worker.Start());
  std::atomic<int> calls{0};
  auto target = std::make_unique<Target>(&calls);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE,
      BindOnce([](std::shared_future<void> r) { r.wait(); }, released)));
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE, BindOnce(&Target::Touch, target->GetWeakPtr())));
  // A control task through a live pointer shows that such tasks do run.
  std::atomic<int> control_calls{0};
  Target control(&control_calls);
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE, BindOnce(&Target::Touch, control.GetWeakPtr())));
  std::promise<void> drained;
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE,
      BindOnce([](std::promise<void>* p) { p->set_value(); }, &drained)));

  target.reset();  // On this thread, while the task is queued on the worker.
  release.set_value();
  drained.get_future().wait();
  worker.Stop();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(control_calls.load(), 1);
}

}  // namespace
}  // namespace base
