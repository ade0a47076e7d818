#include "base/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"

namespace base {
namespace {

class MessageLoopTest : public testing::Test {
 public:
  bool Post(OnceClosure task) {
    return loop_.task_runner()->PostTask(BASE_FROM_HERE, std::move(task));
  }
  // A task that appends `value` to `ran_`.
  OnceClosure Record(int value) {
    return BindOnce([](std::vector<int>* out, int v) { out->push_back(v); },
                    &ran_, value);
  }
  OnceClosure QuitTask() {
    return BindOnce([](MessageLoop* loop) { loop->Quit(); }, &loop_);
  }

  MessageLoop loop_;
  std::vector<int> ran_;
};

TEST_F(MessageLoopTest, RunUntilIdleRunsInOrderIncludingTasksPostedByTasks) {
  ASSERT_TRUE(Post(Record(1)));
  ASSERT_TRUE(Post(BindOnce(
      [](MessageLoopTest* self) {
        self->ran_.push_back(2);
        self->Post(self->Record(4));
      },
      this)));
  ASSERT_TRUE(Post(Record(3)));
  EXPECT_EQ(loop_.RunUntilIdle(), 4u);
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(loop_.PendingTaskCount(), 0u);
  EXPECT_EQ(loop_.RunUntilIdle(), 0u);
}

TEST_F(MessageLoopTest, QuitFromATaskLeavesTheRestOfTheBatchForLater) {
  ASSERT_TRUE(Post(Record(1)));
  ASSERT_TRUE(Post(QuitTask()));
  ASSERT_TRUE(Post(Record(2)));
  ASSERT_TRUE(Post(Record(3)));
  loop_.Run();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
  EXPECT_EQ(loop_.PendingTaskCount(), 2u);
  // What was left runs first, ahead of newer work, in its order.
  ASSERT_TRUE(Post(Record(4)));
  loop_.RunUntilIdle();
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MessageLoopTest, QuitBeforeRunIsStickyForOneRun) {
  loop_.Quit();
  ASSERT_TRUE(Post(Record(1)));
  loop_.Run();  // Returns at once: the Quit was waiting for it.
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(loop_.PendingTaskCount(), 1u);
  // The Quit is used up; the next Run runs until a new one.
  ASSERT_TRUE(Post(QuitTask()));
  loop_.Run();
  EXPECT_EQ(ran_, (std::vector<int>{1}));
}

TEST_F(MessageLoopTest, QuitFromAnotherThreadEndsAWaitingRun) {
  std::promise<void> first_ran;
  ASSERT_TRUE(Post(BindOnce([](std::promise<void>* p) { p->set_value(); },
                            &first_ran)));
  std::thread quitter([this, &first_ran] {
    first_ran.get_future().wait();
    loop_.Quit();
  });
  loop_.Run();  // Would wait for ever without the other thread's Quit.
  quitter.join();
  EXPECT_EQ(loop_.PendingTaskCount(), 0u);
}

TEST_F(MessageLoopTest, TasksPostedFromOtherThreadsAllRunInEachPostersOrder) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 500;
  std::vector<std::vector<int>> seen(kPosters);
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([this, p, &seen] {
      for (int i = 0; i < kPerPoster; ++i) {
        Post(BindOnce([](std::vector<int>* out, int v) { out->push_back(v); },
                      &seen[p], i));
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(Post(QuitTask()));
  loop_.Run();
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<std::size_t>(kPerPoster));
    for (int i = 0; i < kPerPoster; ++i) EXPECT_EQ(one[i], i);
  }
}

TEST_F(MessageLoopTest, WakeUpHookFiresOncePerEmptyToNonEmptyTransition) {
  int wake_ups = 0;
  loop_.SetWakeUpHook(BindRepeating([](int* count) { ++*count; }, &wake_ups));
  ASSERT_TRUE(Post(Record(1)));
  ASSERT_TRUE(Post(Record(2)));
  ASSERT_TRUE(Post(Record(3)));
  EXPECT_EQ(wake_ups, 1);
  loop_.RunUntilIdle();
  ASSERT_TRUE(Post(Record(4)));
  EXPECT_EQ(wake_ups, 2);
  loop_.SetWakeUpHook(RepeatingClosure());  // A null hook is allowed.
  loop_.RunUntilIdle();
  ASSERT_TRUE(Post(Record(5)));
  EXPECT_EQ(wake_ups, 2);
  loop_.RunUntilIdle();
}

TEST_F(MessageLoopTest, RunQueuedTasksLeavesWhatTheTasksPostForTheNextWakeUp) {
  int wake_ups = 0;
  loop_.SetWakeUpHook(BindRepeating([](int* count) { ++*count; }, &wake_ups));
  ASSERT_TRUE(Post(BindOnce(
      [](MessageLoopTest* self) {
        self->ran_.push_back(1);
        self->Post(self->Record(3));
      },
      this)));
  ASSERT_TRUE(Post(Record(2)));
  EXPECT_EQ(loop_.RunQueuedTasks(), 2u);
  EXPECT_EQ(ran_, (std::vector<int>{1, 2}));
  // The task posted from inside the run woke the host again.
  EXPECT_EQ(loop_.PendingTaskCount(), 1u);
  EXPECT_EQ(wake_ups, 2);
  EXPECT_EQ(loop_.RunQueuedTasks(), 1u);
  EXPECT_EQ(ran_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(loop_.RunQueuedTasks(), 0u);
  loop_.SetWakeUpHook(RepeatingClosure());
}

TEST_F(MessageLoopTest, TasksAQuitLeftWakeTheHostAgain) {
  int wake_ups = 0;
  loop_.SetWakeUpHook(BindRepeating([](int* count) { ++*count; }, &wake_ups));
  ASSERT_TRUE(Post(QuitTask()));
  ASSERT_TRUE(Post(Record(1)));
  EXPECT_EQ(wake_ups, 1);
  loop_.Run();
  // The host may wait in its own loop now; it learns that a task is left.
  EXPECT_EQ(wake_ups, 2);
  EXPECT_EQ(loop_.RunQueuedTasks(), 1u);
  loop_.SetWakeUpHook(RepeatingClosure());
}

// Counts what the loop tells it.
class CountingSignal : public MessageLoop::WakeUpSignal {
 public:
  void Signal() override { ++signals; }
  void Clear() override { ++clears; }
  std::atomic<int> signals{0};
  std::atomic<int> clears{0};
};

TEST_F(MessageLoopTest, WakeUpSignalsAreToldBesideTheHook) {
  int wake_ups = 0;
  loop_.SetWakeUpHook(BindRepeating([](int* count) { ++*count; }, &wake_ups));
  ASSERT_TRUE(Post(Record(1)));
  CountingSignal first;
  CountingSignal second;
  CountingSignal third;
  // Attached while a task waits: told at once.
  ASSERT_TRUE(loop_.AddWakeUpSignal(&first));
  EXPECT_EQ(first.signals, 1);
  ASSERT_TRUE(loop_.AddWakeUpSignal(&second));
  EXPECT_EQ(second.signals, 1);
  EXPECT_FALSE(loop_.AddWakeUpSignal(&third));  // No free slot.
  EXPECT_EQ(third.signals, 0);

  // Each take clears the signals before it looks at the queue.
  const int clears_before = first.clears;
  EXPECT_EQ(loop_.RunQueuedTasks(), 1u);
  EXPECT_GT(first.clears, clears_before);
  EXPECT_GT(second.clears, 0);

  ASSERT_TRUE(Post(Record(2)));
  ASSERT_TRUE(Post(Record(3)));
  EXPECT_EQ(wake_ups, 2);
  EXPECT_EQ(first.signals, 2);
  EXPECT_EQ(second.signals, 2);
  loop_.RunUntilIdle();

  loop_.RemoveWakeUpSignal(&first);
  EXPECT_TRUE(loop_.AddWakeUpSignal(&third));  // The slot is free again.
  ASSERT_TRUE(Post(Record(4)));
  EXPECT_EQ(first.signals, 2);
  EXPECT_EQ(second.signals, 3);
  EXPECT_EQ(third.signals, 1);
  EXPECT_EQ(wake_ups, 3);
  loop_.RunUntilIdle();
  loop_.RemoveWakeUpSignal(&second);
  loop_.RemoveWakeUpSignal(&third);
  loop_.RemoveWakeUpSignal(&third);  // Removing twice is harmless.
  loop_.SetWakeUpHook(RepeatingClosure());
}

// What a hook or a signal is bound to: a host that closes its descriptor
// after removing the hook must never have the old hook write to it.
struct HookTarget {
  void Called() {
    ++calls;
    // Widens the window between the post's copy of the wake-up and its use.
    std::this_thread::yield();
    if (closed.load()) ++calls_after_close;
  }

  std::atomic<bool> closed{false};
  std::atomic<int> calls{0};
  std::atomic<int> calls_after_close{0};
};

void RunRacingHook(HookTarget* target, std::shared_ptr<int> /*bound*/) {
  target->Called();
}

// A signal whose owner destroys it once it is removed (the Win32 pump on
// detach).
class RacingSignal final : public MessageLoop::WakeUpSignal {
 public:
  explicit RacingSignal(HookTarget* target) : target_(target) {}
  void Signal() override { target_->Called(); }

 private:
  HookTarget* const target_;
};

// Posters and a draining UI thread that keep a loop's queue going from empty
// to not empty, so that its wake-ups run over and over on the posting
// threads, until destroyed. The posters hold back while the queue is long:
// three of them outrun one drainer, and a queue that never empties wakes no
// one.
class WakeUpTraffic {
 public:
  explicit WakeUpTraffic(MessageLoop* loop) : loop_(loop) {
    for (int i = 0; i < 3; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load()) {
          if (loop_->PendingTaskCount() < kMaxQueued)
            loop_->task_runner()->PostTask(BASE_FROM_HERE, BindOnce([] {}));
          else
            std::this_thread::yield();
        }
      });
    }
    threads_.emplace_back([this] {
      while (!stop_.load()) {
        drained_ += static_cast<long>(loop_->RunQueuedTasks());
        std::this_thread::yield();
      }
    });
  }
  ~WakeUpTraffic() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  WakeUpTraffic(const WakeUpTraffic&) = delete;
  WakeUpTraffic& operator=(const WakeUpTraffic&) = delete;

  // Lets the posters go on for a while: until the drainer has run `tasks`
  // more.
  void LetRun(long tasks) {
    const long seen = drained_.load();
    while (drained_.load() < seen + tasks) std::this_thread::yield();
  }

 private:
  static constexpr std::size_t kMaxQueued = 16;
  MessageLoop* const loop_;
  std::atomic<bool> stop_{false};
  std::atomic<long> drained_{0};
  std::vector<std::thread> threads_;
};

TEST(MessageLoopWakeUpHookTest, RemovedOrReplacedHookNeverRunsAfterTheCall) {
  MessageLoop loop;
  WakeUpTraffic traffic(&loop);
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    HookTarget target;
    auto bound = std::make_shared<int>(round);
    loop.SetWakeUpHook(BindRepeating(&RunRacingHook, &target, bound));
    while (target.calls.load() < 3) std::this_thread::yield();
    if (round % 2 == 0) {
      loop.SetWakeUpHook(RepeatingClosure());
    } else {
      loop.SetWakeUpHook(BindRepeating([] {}));
    }
    target.closed = true;
    // The old hook was destroyed before the call returned.
    EXPECT_EQ(bound.use_count(), 1) << "round " << round;
    // With the old hook gone.
    traffic.LetRun(20);
    EXPECT_EQ(target.calls_after_close.load(), 0) << "round " << round;
    // Stops at the first fault.
    if (target.calls_after_close.load() != 0 || bound.use_count() != 1) break;
  }
  loop.SetWakeUpHook(RepeatingClosure());
}

// The same for signals: each round attaches one, lets it be signalled, and
// removes it; the test then destroys it.
TEST(MessageLoopWakeUpHookTest, RemovedSignalIsNeverSignalledAfterTheCall) {
  MessageLoop loop;
  WakeUpTraffic traffic(&loop);
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    HookTarget target;
    RacingSignal signal(&target);
    ASSERT_TRUE(loop.AddWakeUpSignal(&signal));
    while (target.calls.load() < 3) std::this_thread::yield();
    loop.RemoveWakeUpSignal(&signal);
    target.closed = true;
    traffic.LetRun(20);
    EXPECT_EQ(target.calls_after_close.load(), 0) << "round " << round;
    if (target.calls_after_close.load() != 0) break;
  }
}

// Two threads inside the hook at once, each replacing it: neither may wait
// for the other's call.
struct HookMeeting {
  MessageLoop* loop;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
};

void MeetAndRemoveHook(HookMeeting* meeting) {
  {
    std::unique_lock<std::mutex> lock(meeting->mutex);
    ++meeting->inside;
    meeting->changed.notify_all();
    meeting->changed.wait(lock, [meeting] { return meeting->inside >= 2; });
  }
  meeting->loop->SetWakeUpHook(RepeatingClosure());
}

TEST(MessageLoopWakeUpHookTest, HooksRemovingThemselvesOnTwoThreadsDoNotDeadlock) {
  MessageLoop loop;
  HookMeeting meeting;
  meeting.loop = &loop;
  loop.SetWakeUpHook(BindRepeating(&MeetAndRemoveHook, &meeting));
  auto post = [&loop] {
    loop.task_runner()->PostTask(BASE_FROM_HERE, BindOnce([] {}));
  };
  std::thread first(post);
  {
    std::unique_lock<std::mutex> lock(meeting.mutex);
    meeting.changed.wait(lock, [&meeting] { return meeting.inside >= 1; });
  }
  // Empties the queue so that the second post wakes up too.
  EXPECT_EQ(loop.RunQueuedTasks(), 1u);
  std::thread second(post);
  first.join();
  second.join();
  EXPECT_EQ(meeting.inside, 2);
  // Both removed it: the next wake-up calls nothing.
  loop.RunQueuedTasks();
  post();
  EXPECT_EQ(meeting.inside, 2);
  loop.RunQueuedTasks();
}

TEST(MessageLoopWakeUpHookTest, ReplacingTheHookFromATaskOrTheHookTakesEffect) {
  struct Case {
    const char* name;
    bool from_the_hook;
  };
  const Case cases[] = {{"from the hook", true}, {"from a task", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLoop loop;
    int old_calls = 0;
    int new_calls = 0;
    int task_runs = 0;  // Outlives the task, which runs after the branch.
    RepeatingClosure replacement =
        BindRepeating([](int* count) { ++*count; }, &new_calls);
    auto replace = [](MessageLoop* target, int* count,
                      const RepeatingClosure* next) {
      ++*count;
      target->SetWakeUpHook(*next);
    };
    if (c.from_the_hook) {
      loop.SetWakeUpHook(
          BindRepeating(replace, &loop, &old_calls, &replacement));
      loop.task_runner()->PostTask(BASE_FROM_HERE, BindOnce([] {}));
    } else {
      loop.SetWakeUpHook(
          BindRepeating([](int* count) { ++*count; }, &old_calls));
      loop.task_runner()->PostTask(
          BASE_FROM_HERE, BindOnce(replace, &loop, &task_runs, &replacement));
    }
    EXPECT_EQ(old_calls, 1);
    loop.RunQueuedTasks();
    loop.task_runner()->PostTask(BASE_FROM_HERE, BindOnce([] {}));
    EXPECT_EQ(old_calls, 1);
    EXPECT_EQ(new_calls, 1);
    loop.RunQueuedTasks();
    loop.SetWakeUpHook(RepeatingClosure());
  }
}

// A task that does several items in one go is counted by its items, and
// learns of a Quit only under the runs that stop for one.
TEST_F(MessageLoopTest, ATaskOfSeveralItemsIsCountedAndToldOfQuitByItems) {
  std::vector<bool> told;
  const auto items = [this, &told](std::size_t count) {
    return BindOnce(
        [](MessageLoop* loop, std::vector<bool>* out, std::size_t n) {
          loop->Quit();
          out->push_back(MessageLoop::QuitRequestedForCurrentTask());
          MessageLoop::SetCurrentTaskItemCount(n);
        },
        &loop_, &told, count);
  };
  EXPECT_FALSE(MessageLoop::QuitRequestedForCurrentTask());
  ASSERT_TRUE(Post(items(3)));
  ASSERT_TRUE(Post(Record(1)));
  ASSERT_TRUE(Post(items(0)));
  EXPECT_EQ(loop_.RunQueuedTasks(), 4u);
  ASSERT_TRUE(Post(items(5)));
  EXPECT_EQ(loop_.RunUntilIdle(), 5u);
  EXPECT_EQ(told, (std::vector<bool>{false, false, false}));
  // The tasks' Quits wait for the next Run, which returns at once.
  loop_.Run();
  ASSERT_TRUE(Post(items(2)));
  loop_.Run();
  EXPECT_EQ(told, (std::vector<bool>{false, false, false, true}));
  // Outside a task nothing is asked, even with a Quit waiting.
  loop_.Quit();
  EXPECT_FALSE(MessageLoop::QuitRequestedForCurrentTask());
  loop_.Run();
}

TEST_F(MessageLoopTest, RunForReturnsFalseOnTimeoutAndTrueOnQuit) {
  EXPECT_FALSE(loop_.RunFor(std::chrono::milliseconds(10)));
  ASSERT_TRUE(Post(Record(1)));
  ASSERT_TRUE(Post(QuitTask()));
  EXPECT_TRUE(loop_.RunFor(std::chrono::seconds(30)));
  EXPECT_EQ(ran_, (std::vector<int>{1}));
}

TEST(MessageLoopLifetimeTest, ShutdownAndDestructionDiscardQueuedTasksUnrun) {
  auto loop = std::make_unique<MessageLoop>();
  std::shared_ptr<TaskRunner> runner = loop->task_runner();
  auto alive = std::make_shared<int>(0);
  bool ran = false;
  ASSERT_TRUE(runner->PostTask(
      BASE_FROM_HERE,
      BindOnce([](bool* flag, std::shared_ptr<int>) { *flag = true; }, &ran,
               alive)));
  loop->Shutdown();
  EXPECT_EQ(alive.use_count(), 1);  // The queued task was destroyed.
  EXPECT_FALSE(runner->PostTask(BASE_FROM_HERE, BindOnce([] {})));
  loop->Restart();
  ASSERT_TRUE(runner->PostTask(
      BASE_FROM_HERE,
      BindOnce([](bool* flag, std::shared_ptr<int>) { *flag = true; }, &ran,
               alive)));
  loop.reset();
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_FALSE(ran);
  // The runner stays safe to use after its loop has gone.
  EXPECT_FALSE(runner->PostTask(BASE_FROM_HERE, BindOnce([] {})));
}

}  // namespace
}  // namespace base
