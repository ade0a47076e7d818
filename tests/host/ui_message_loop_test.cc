#include "base/ui_message_loop.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <poll.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/thread.h"

namespace base {
namespace {

TEST(UIMessageLoopTest, IsOneLoopForTheProcess) {
  ASSERT_NE(GetUIMessageLoop(), nullptr);
  EXPECT_EQ(GetUIMessageLoop(), GetUIMessageLoop());
}

// The path of an asynchronous reply: a worker posts to the UI loop, and the
// reply runs on the thread that runs that loop, not on the worker.
TEST(UIMessageLoopTest, AReplyFromAWorkerRunsOnTheThreadRunningTheLoop) {
  std::promise<std::thread::id> ui_id;
  std::thread ui([&ui_id] {
    ui_id.set_value(std::this_thread::get_id());
    GetUIMessageLoop()->Run();
  });
  const std::thread::id expected = ui_id.get_future().get();

  Thread worker("ovrel.tarloader");
  ASSERT_TRUE(worker.Start());
  std::thread::id worker_id;
  std::thread::id reply_id;
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE,
      BindOnce(
          [](std::thread::id* on_worker, std::thread::id* on_reply) {
            *on_worker = std::this_thread::get_id();
            GetUIMessageLoop()->task_runner()->PostTask(
                BASE_FROM_HERE, BindOnce(
                                    [](std::thread::id* out) {
                                      *out = std::this_thread::get_id();
                                      GetUIMessageLoop()->Quit();
                                    },
                                    on_reply));
          },
          &worker_id, &reply_id)));
  ui.join();  // Ends when the reply has quit the loop.
  worker.Stop();
  EXPECT_EQ(reply_id, expected);
  EXPECT_NE(reply_id, worker_id);
  EXPECT_EQ(GetUIMessageLoop()->PendingTaskCount(), 0u);
}

TEST(UIMessageLoopTest, RepliesWaitInOrderUntilTheHostRunsTheLoop) {
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetUIMessageLoop()->task_runner()->PostTask(
        BASE_FROM_HERE,
        BindOnce([](std::vector<int>* out, int v) { out->push_back(v); }, &ran,
                 i)));
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(GetUIMessageLoop()->RunUntilIdle(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

#if defined(__linux__)

bool Readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

void PostCount(std::atomic<int>* count) {
  GetUIMessageLoop()->task_runner()->PostTask(
      BASE_FROM_HERE, BindOnce([](std::atomic<int>* c) { ++*c; }, count));
}

// Replies posted before the host first asks for the descriptor: it is
// readable as soon as it exists. (The first test here to ask for it.)
TEST(UIMessageLoopWakeUpFdTest, IsReadableAtOnceForRepliesQueuedBeforeIt) {
  std::atomic<int> ran{0};
  PostCount(&ran);
  const int fd = GetUIMessageLoopWakeUpFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(GetUIMessageLoopWakeUpFd(), fd);
  EXPECT_TRUE(Readable(fd));
  EXPECT_EQ(GetUIMessageLoop()->RunQueuedTasks(), 1u);
  EXPECT_FALSE(Readable(fd));
}

// However the host runs the loop, many replies make the descriptor readable
// once, and it is not readable once they have run.
TEST(UIMessageLoopWakeUpFdTest, ManyRepliesWakeOnceAndRunningThemDrainsIt) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"RunQueuedTasks", [] { GetUIMessageLoop()->RunQueuedTasks(); }},
      {"RunUntilIdle", [] { GetUIMessageLoop()->RunUntilIdle(); }},
      {"Run until a quit", [] {
         GetUIMessageLoop()->task_runner()->PostTask(
             BASE_FROM_HERE, BindOnce([] { GetUIMessageLoop()->Quit(); }));
         GetUIMessageLoop()->Run();
       }},
  };
  const int fd = GetUIMessageLoopWakeUpFd();
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(Readable(fd));
    std::atomic<int> ran{0};
    std::thread worker([&ran] {
      for (int i = 0; i < 5; ++i) PostCount(&ran);
    });
    worker.join();
    ASSERT_TRUE(Readable(fd));
    // One write for the five: the counter holds 1. Reading it drained it,
    // so write it back for the loop to find.
    std::uint64_t count = 0;
    ASSERT_EQ(::read(fd, &count, sizeof(count)),
              static_cast<ssize_t>(sizeof(count)));
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(::write(fd, &count, sizeof(count)),
              static_cast<ssize_t>(sizeof(count)));
    c.run();
    EXPECT_EQ(ran, 5);
    EXPECT_FALSE(Readable(fd));
  }
}

TEST(UIMessageLoopWakeUpFdTest, WorksBesideAWakeUpHook) {
  const int fd = GetUIMessageLoopWakeUpFd();
  ASSERT_GE(fd, 0);
  std::atomic<int> wake_ups{0};
  GetUIMessageLoop()->SetWakeUpHook(
      BindRepeating([](std::atomic<int>* count) { ++*count; }, &wake_ups));
  std::atomic<int> ran{0};
  PostCount(&ran);
  PostCount(&ran);
  EXPECT_EQ(wake_ups, 1);
  EXPECT_TRUE(Readable(fd));
  GetUIMessageLoop()->RunQueuedTasks();
  EXPECT_FALSE(Readable(fd));
  GetUIMessageLoop()->SetWakeUpHook(RepeatingClosure());
  PostCount(&ran);
  EXPECT_EQ(wake_ups, 1);
  EXPECT_TRUE(Readable(fd));
  GetUIMessageLoop()->RunQueuedTasks();
  EXPECT_EQ(ran, 3);
}

// A host that sleeps in poll and runs the loop when woken gets every reply
// from racing workers: no wake-up is lost, and none is left over.
TEST(UIMessageLoopWakeUpFdTest, APollingHostMissesNoReplyFromRacingWorkers) {
  constexpr int kWorkers = 3;
  constexpr int kPerWorker = 2000;
  constexpr int kHangGuardMilliseconds = 60000;
  const int fd = GetUIMessageLoopWakeUpFd();
  ASSERT_GE(fd, 0);
  std::atomic<int> ran{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&ran] {
      for (int i = 0; i < kPerWorker; ++i) {
        PostCount(&ran);
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  int wake_ups = 0;
  while (ran < kWorkers * kPerWorker) {
    pollfd entry = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, kHangGuardMilliseconds), 1)
        << "lost wake-up after " << ran << " replies";
    ++wake_ups;
    GetUIMessageLoop()->RunQueuedTasks();
  }
  for (auto& worker : workers) worker.join();
  GetUIMessageLoop()->RunQueuedTasks();
  EXPECT_EQ(ran, kWorkers * kPerWorker);
  EXPECT_LE(wake_ups, kWorkers * kPerWorker);
  EXPECT_FALSE(Readable(fd));
}

#endif  // defined(__linux__)

}  // namespace
}  // namespace base
