// base::OnceCallback, base::RepeatingCallback, base::BindOnce and
// base::BindRepeating.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/callback.h"
#include "base/weak_ptr.h"

namespace base {
namespace {

// Counts live instances and copies of itself, to see how bound arguments
// are stored and passed.
struct Tracked {
  // Atomic because one test runs and drops callbacks on several threads. The counts must outlive
  // every Tracked that points at them.
  struct Counts {
    std::atomic<int> alive{0};
    std::atomic<int> copies{0};
    std::atomic<int> moves{0};
  };
  explicit Tracked(Counts* c) : counts(c) { counts->alive++; }
  Tracked(const Tracked& other) : counts(other.counts) {
    counts->alive++;
    counts->copies++;
  }
  // A moved-from object keeps its counts pointer and still counts as alive until its destructor
  // runs, so each construction is matched by exactly one decrement.
  Tracked(Tracked&& other) noexcept : counts(other.counts) {
    counts->alive++;
    counts->moves++;
  }
  // Without assignment, an instance can't switch to other counts, and the constructors and
  // destructor alone account for alive.
  Tracked& operator=(const Tracked&) = delete;
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() { counts->alive--; }
  Counts* counts;
};

class Receiver {
 public:
  void Add(int value) { sum_ += value; }
  int sum() const { return sum_; }
  WeakPtr<Receiver> GetWeakPtr() { return factory_.GetWeakPtr(); }

 private:
  int sum_ = 0;
  // Declared last, so it is destroyed first and the weak pointers go dead before the other members
  // do.
  WeakPtrFactory<Receiver> factory_{this};
};

int Sum(int a, int b) { return a + b; }

TEST(CallbackTest, NullCallbacksAreNeverRunAndRunningOneIsHarmless) {
  RepeatingCallback<int(int)> repeating;
  OnceCallback<int(int)> once = nullptr;
  EXPECT_TRUE(repeating.is_null());
  EXPECT_FALSE(repeating);
  EXPECT_TRUE(repeating.IsCancelled());
  EXPECT_TRUE(once.is_null());
  EXPECT_TRUE(once.IsCancelled());
  // With nothing to call, Run still has to return an int, and the result is 0.
  EXPECT_EQ(repeating.Run(1), 0);
  EXPECT_EQ(std::move(once).Run(1), 0);
  RepeatingClosure closure(nullptr);
  closure.Run();
  EXPECT_TRUE(closure.is_null());
}

TEST(CallbackTest, BindsLeadingArgumentsOfFunctionsLambdasAndMethods) {
  // Bound arguments come first: 2 becomes a, the 3 given to Run becomes b, and the sum is 5.
  EXPECT_EQ(BindRepeating(&Sum, 2).Run(3), 5);
  EXPECT_EQ(BindOnce(&Sum, 2, 3).Run(), 5);
  const std::string prefix = "a";
  auto join = BindRepeating(
      [](const std::string& p, const std::string& s) { return p + s; }, prefix);
  EXPECT_EQ(join.Run("b"), "ab");
  EXPECT_EQ(join.Run("c"), "ac");  // Repeating: still usable.
  Receiver receiver;
  // A raw pointer receiver is not tracked, so the receiver must outlive the callback. This call
  // adds 4 and the next adds a bound 3, which gives the 7 checked below.
  BindRepeating(&Receiver::Add, &receiver).Run(4);
  BindOnce(&Receiver::Add, &receiver, 3).Run();
  EXPECT_EQ(receiver.sum(), 7);
  EXPECT_FALSE(BindRepeating(&Sum, 1).IsCancelled());
}

TEST(CallbackTest, OnceRunConsumesTheCallback) {
  int runs = 0;
  OnceClosure once = BindOnce([](int* n) { ++*n; }, &runs);
  ASSERT_FALSE(once.is_null());
  std::move(once).Run();
  EXPECT_TRUE(once.is_null());  // NOLINT(bugprone-use-after-move)
  // The callback is already empty, so this second Run does nothing and runs stays at 1.
  std::move(once).Run();        // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(runs, 1);
}

// The callback deletes the object it is stored in while it is running. This works only if Run
// takes the bound state out of the member before making the call.
TEST(CallbackTest, OnceRunSurvivesDestroyingTheObjectThatHeldIt) {
  struct Holder {
    OnceClosure callback;
    std::string payload = "bound state outlives the holder";
  };
  auto* holder = new Holder;
  std::string seen;
  // payload is bound as a copy, so text doesn't refer into the holder that the lambda deletes.
  holder->callback = BindOnce(
      [](Holder* h, std::string* out, const std::string& text) {
        delete h;
        *out = text;  // Bound state must still be alive here.
      },
      holder, &seen, holder->payload);
  std::move(holder->callback).Run();
  EXPECT_EQ(seen, "bound state outlives the holder");
}

// A unique_ptr taken by value can only be moved into the call, which suits a callback that runs at
// most once.
TEST(CallbackTest, MoveOnlyArgumentsBindToOnceCallbacks) {
  auto value = std::make_unique<int>(7);
  OnceCallback<int()> once = BindOnce(
      [](std::unique_ptr<int> p) { return *p; }, std::move(value));
  EXPECT_EQ(std::move(once).Run(), 7);
}

TEST(CallbackTest, OnceMovesBoundArgumentsIntoTheCallRepeatingCopiesThem) {
  Tracked::Counts once_counts;
  {
    OnceClosure once = BindOnce([](Tracked) {}, Tracked(&once_counts));
    // Taken after binding, so that copies made while storing the argument don't count against Run.
    const int copies_before = once_counts.copies.load();
    std::move(once).Run();
    EXPECT_EQ(once_counts.copies.load(), copies_before);
  }
  EXPECT_EQ(once_counts.alive.load(), 0);

  Tracked::Counts repeating_counts;
  {
    RepeatingClosure repeating =
        BindRepeating([](Tracked) {}, Tracked(&repeating_counts));
    const int copies_before = repeating_counts.copies.load();
    repeating.Run();
    repeating.Run();
    // The lambda takes its argument by value, so each of the two runs copies the bound object and
    // leaves it intact for the next run.
    EXPECT_EQ(repeating_counts.copies.load(), copies_before + 2);
    EXPECT_EQ(repeating_counts.alive.load(), 1);  // The bound one remains.
  }
  EXPECT_EQ(repeating_counts.alive.load(), 0);
}

TEST(CallbackTest, CopiesShareBoundStateDestroyedOnceWithTheLastCopy) {
  Tracked::Counts counts;
  // The lambda takes a reference, so running it makes no copy. Any rise in the copy count would
  // come from copying the callback itself.
  auto original = BindRepeating([](const Tracked&) {}, Tracked(&counts));
  const int copies_after_bind = counts.copies.load();
  ASSERT_EQ(counts.alive.load(), 1);
  {
    RepeatingClosure copy = original;
    RepeatingClosure assigned;
    assigned = copy;
    RepeatingClosure moved = std::move(copy);
    OnceClosure as_once = assigned;  // Shares it too.
    EXPECT_EQ(counts.copies.load(), copies_after_bind);
    EXPECT_EQ(counts.alive.load(), 1);
    // moved, assigned and as_once still share the state, so it must survive the loss of the
    // callback that created it.
    original = RepeatingClosure();  // The first holder lets go early.
    EXPECT_EQ(counts.alive.load(), 1);
    moved.Run();
    std::move(as_once).Run();
  }
  // original was emptied inside the block, so although it is still in scope it no longer keeps the
  // state alive.
  EXPECT_EQ(counts.alive.load(), 0);
}

// Each thread holds its own copy of shared and makes and drops 1000 more. The block's end also
// releases the main thread's copy, possibly while threads are still running, so the last release
// can fall on any of them.
TEST(CallbackTest, CopiesReleasedOnManyThreadsDestroyTheStateExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kCopiesPerThread = 1000;
  Tracked::Counts counts;
  std::vector<std::thread> threads;
  {
    auto shared = BindRepeating([](const Tracked&) {}, Tracked(&counts));
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([shared] {
        for (int i = 0; i < kCopiesPerThread; ++i) {
          RepeatingClosure copy = shared;
          copy.Run();
        }
      });
    }
  }
  for (auto& thread : threads) thread.join();
  // A state that was never destroyed would leave 1 here, and one destroyed twice would leave -1.
  EXPECT_EQ(counts.alive.load(), 0);
}

TEST(CallbackTest, AWeakReceiverCancelsTheCallbackWhenItGoes) {
  // Held by unique_ptr so that the test can destroy the receiver while the callbacks still exist.
  auto receiver = std::make_unique<Receiver>();
  auto repeating = BindRepeating(&Receiver::Add, receiver->GetWeakPtr());
  OnceClosure once = BindOnce(&Receiver::Add, receiver->GetWeakPtr(), 10);
  EXPECT_FALSE(repeating.IsCancelled());
  EXPECT_FALSE(once.IsCancelled());
  repeating.Run(1);
  EXPECT_EQ(receiver->sum(), 1);

  // Made while the receiver is alive, to show that cancellation also reaches copies taken earlier.
  auto copy = repeating;
  receiver.reset();
  EXPECT_TRUE(repeating.IsCancelled());
  EXPECT_TRUE(copy.IsCancelled());
  EXPECT_TRUE(once.IsCancelled());
  EXPECT_FALSE(repeating.is_null());  // Cancelled is not null.
  repeating.Run(2);                   // Does nothing; must not touch memory.
  std::move(once).Run();
}

// A default WeakPtr points at no object, so the callback is cancelled without any receiver having
// been destroyed, and Run must skip the call.
TEST(CallbackTest, ANullWeakReceiverIsCancelledFromTheStart) {
  auto callback = BindRepeating(&Receiver::Add, WeakPtr<Receiver>());
  EXPECT_TRUE(callback.IsCancelled());
  callback.Run(1);
}

// A generic lambda takes the signature of the callback it is converted to.
TEST(CallbackTest, GenericLambdasBecomeCallbacksOfTheExpectedSignature) {
  std::string seen;
  // The bound "r" is the leading argument, and the callback's signature supplies the types for the
  // two auto parameters. Run(1, "a") therefore appends "r1a;".
  RepeatingCallback<void(int, const std::string&)> repeating = BindRepeating(
      [&seen](const char* tag, auto number, const auto& text) {
        seen += tag + std::to_string(number) + text + ";";
        return number;  // Dropped: the callback returns void.
      },
      "r");
  repeating.Run(1, "a");
  repeating.Run(2, "b");
  EXPECT_EQ(seen, "r1a;r2b;");

  // The bound 40 arrives as base and the 2 given to Run as add, which makes 42.
  OnceCallback<int(int)> once = BindOnce(
      [](std::unique_ptr<int> base, auto add) { return *base + add; },
      std::make_unique<int>(40));
  EXPECT_EQ(std::move(once).Run(2), 42);
  EXPECT_TRUE(once.is_null());

  // A repeating bind may stand where a once-callback is expected, and moves
  // its bound arguments into that one call.
  Tracked::Counts counts;
  {
    OnceClosure from_repeating =
        BindRepeating([](auto tracked) { EXPECT_NE(tracked.counts, nullptr); },
                      Tracked(&counts));
    // Unlike the repeating callback tested earlier, which copies on each run, this one must leave
    // the count unchanged even though the lambda takes its argument by value.
    const int copies_before = counts.copies;
    std::move(from_repeating).Run();
    EXPECT_EQ(counts.copies, copies_before);
  }
  EXPECT_EQ(counts.alive, 0);
}

}  // namespace
}  // namespace base
