#include "base/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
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
