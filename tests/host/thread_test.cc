#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"

#if !defined(_WIN32)
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <memory>
#endif

namespace base {
namespace {

constexpr char kWorkerName[] = "ovrel.tarloader";

// Sets a flag when destroyed: tells a task that was dropped from one that
// is still queued.
class DestructionSignal {
 public:
  explicit DestructionSignal(std::promise<void>* promise) : promise_(promise) {}
  DestructionSignal(DestructionSignal&& other) noexcept
      : promise_(std::exchange(other.promise_, nullptr)) {}
  DestructionSignal& operator=(DestructionSignal&&) = delete;
  ~DestructionSignal() {
    if (promise_ != nullptr) promise_->set_value();
  }

 private:
  std::promise<void>* promise_;
};

bool Post(Thread& thread, OnceClosure task) {
  return thread.task_runner()->PostTask(BASE_FROM_HERE, std::move(task));
}

// Posts a task that records that it ran, and waits for it.
void RunOnThread(Thread& thread, std::atomic<bool>* ran) {
  std::promise<void> done;
  ASSERT_TRUE(Post(thread, BindOnce(
                               [](std::atomic<bool>* flag, std::promise<void>* p) {
                                 flag->store(true);
                                 p->set_value();
                               },
                               ran, &done)));
  done.get_future().wait();
}

TEST(ThreadTest, RunsTasksInPostingOrderOnItsOwnThread) {
  Thread thread(kWorkerName);
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  std::vector<int> order;
  std::vector<std::thread::id> ids;
  std::promise<void> done;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Post(thread, BindOnce(
                                 [](std::vector<int>* out,
                                    std::vector<std::thread::id>* where, int v) {
                                   out->push_back(v);
                                   where->push_back(std::this_thread::get_id());
                                 },
                                 &order, &ids, i)));
  }
  ASSERT_TRUE(Post(thread, BindOnce([](std::promise<void>* p) { p->set_value(); },
                                    &done)));
  done.get_future().wait();
  thread.Stop();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : ids) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ThreadTest, PostingBeforeStartAndAfterStopFailsAndDestroysTheTask) {
  Thread thread(kWorkerName);
  std::atomic<bool> ran{false};
  for (int round = 0; round < 2; ++round) {
    std::promise<void> destroyed;
    auto future = destroyed.get_future();
    EXPECT_FALSE(Post(thread, BindOnce([](std::atomic<bool>* flag,
                                          const DestructionSignal&) {
                                         flag->store(true);
                                       },
                                       &ran, DestructionSignal(&destroyed))));
    // Refused tasks are destroyed on the posting thread, before PostTask
    // returns.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    if (round == 0) {
      ASSERT_TRUE(thread.Start());
      thread.Stop();
      EXPECT_FALSE(thread.IsRunning());
    }
  }
  EXPECT_FALSE(ran.load());
}

// The documented choice: tasks still queued when Stop is called are
// discarded, unrun, and nothing of the thread runs after Stop returns.
TEST(ThreadTest, StopDiscardsTasksQueuedBehindTheTaskInProgress) {
  Thread thread(kWorkerName);
  ASSERT_TRUE(thread.Start());
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> queued_destroyed;
  std::atomic<bool> queued_ran{false};

  ASSERT_TRUE(Post(thread, BindOnce(
                               [](std::promise<void>* s, std::shared_future<void> r) {
                                 s->set_value();
                                 r.wait();
                               },
                               &started, released)));
  ASSERT_TRUE(Post(thread, BindOnce([](std::atomic<bool>* flag,
                                       const DestructionSignal&) {
                                      flag->store(true);
                                    },
                                    &queued_ran,
                                    DestructionSignal(&queued_destroyed))));
  started.get_future().wait();

  std::thread stopper([&thread] { thread.Stop(); });
  // Give Stop time to ask the loop to quit before the first task ends. Even
  // if it has not yet, the checks below stay true or fail loudly; they never
  // pass by accident.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  release.set_value();
  stopper.join();

  EXPECT_FALSE(thread.IsRunning());
  EXPECT_FALSE(queued_ran.load());
  EXPECT_EQ(queued_destroyed.get_future().wait_for(std::chrono::seconds(0)),
            std::future_status::ready);
  EXPECT_FALSE(Post(thread, BindOnce([] {})));
}

TEST(ThreadTest, RestartRunsNewTasksButNoneFromBeforeStop) {
  Thread thread(kWorkerName);
  ASSERT_TRUE(thread.Start());
  thread.Stop();
  std::atomic<bool> stale_ran{false};
  EXPECT_FALSE(Post(thread, BindOnce([](std::atomic<bool>* f) { f->store(true); },
                                     &stale_ran)));
  ASSERT_TRUE(thread.Start());
  std::atomic<bool> fresh_ran{false};
  RunOnThread(thread, &fresh_ran);
  thread.Stop();
  EXPECT_TRUE(fresh_ran.load());
  EXPECT_FALSE(stale_ran.load());
}

// Repeated: the owner wakes on the discarded task while the stopping thread
// is still inside Stop, so any state Stop sets after discarding the queue
// shows up here now and then as Start returning true, and to the thread
// sanitizer as a data race.
TEST(ThreadTest, StopFromItsOwnTaskEndsTheThreadAfterThatTask) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> later_ran{false};
    std::promise<void> later_destroyed;
    auto destroyed = later_destroyed.get_future();
    {
      Thread thread(kWorkerName);
      ASSERT_TRUE(thread.Start());
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      ASSERT_TRUE(Post(thread, BindOnce(
                                   [](Thread* self, std::shared_future<void> r) {
                                     r.wait();
                                     self->Stop();
                                   },
                                   &thread, released)));
      ASSERT_TRUE(Post(thread, BindOnce([](std::atomic<bool>* flag,
                                           const DestructionSignal&) {
                                          flag->store(true);
                                        },
                                        &later_ran,
                                        DestructionSignal(&later_destroyed))));
      release.set_value();
      // The queued task is dropped by the ending thread itself.
      ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)),
                std::future_status::ready);
      EXPECT_FALSE(thread.IsRunning());
      EXPECT_FALSE(Post(thread, BindOnce([] {})));
      // The old thread may still be leaving the loop: no second runner on it.
      EXPECT_FALSE(thread.Start());
    }
    EXPECT_FALSE(later_ran.load());
  }
}

// Holds the thread that destroys it until the owner has looked: the owner
// then looks while that thread is still inside Stop, discarding the queue.
class HoldWhileDiscarded {
 public:
  HoldWhileDiscarded(std::promise<void>* discarding,
                     std::shared_future<void> looked)
      : discarding_(discarding), looked_(std::move(looked)) {}
  HoldWhileDiscarded(HoldWhileDiscarded&& other) noexcept
      : discarding_(std::exchange(other.discarding_, nullptr)),
        looked_(std::move(other.looked_)) {}
  HoldWhileDiscarded& operator=(HoldWhileDiscarded&&) = delete;
  ~HoldWhileDiscarded() {
    if (discarding_ == nullptr) return;
    discarding_->set_value();
    looked_.wait();
  }

 private:
  std::promise<void>* discarding_;
  std::shared_future<void> looked_;
};

// The case the loop above hits now and then, every time: an owner woken by
// the destruction of a task that a Stop from inside discards must already
// see the thread let go and refusing to start, and its posts refused.
TEST(ThreadTest, OwnerWokenByADiscardedTaskSeesTheThreadStopped) {
  auto thread = std::make_unique<Thread>(kWorkerName);
  ASSERT_TRUE(thread->Start());
  std::promise<void> started;
  std::promise<void> release;
  std::promise<void> discarding;
  std::promise<void> looked;
  ASSERT_TRUE(Post(*thread, BindOnce(
                                [](Thread* self, std::promise<void>* s,
                                   std::shared_future<void> r) {
                                  s->set_value();
                                  r.wait();
                                  self->Stop();
                                },
                                thread.get(), &started,
                                release.get_future().share())));
  // Posted once the first task runs, so that it waits in the queue (which
  // Stop discards) rather than in the batch the loop has taken.
  started.get_future().wait();
  ASSERT_TRUE(Post(*thread,
                   BindOnce([](const HoldWhileDiscarded&) {},
                            HoldWhileDiscarded(&discarding,
                                               looked.get_future().share()))));
  release.set_value();
  discarding.get_future().wait();
  const bool running = thread->IsRunning();
  const bool posted = Post(*thread, BindOnce([] {}));
  // Start is tried only on a thread that says it is not running: it would
  // start a second one on the loop the old one is still in.
  const bool restarted = !running && thread->Start();
  looked.set_value();
  EXPECT_FALSE(running);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(restarted);
  // The stopping thread still writes to a Thread it has not let go: leaving
  // it to that thread is all that is safe once the test has failed.
  if (running) {
    [[maybe_unused]] Thread* left_to_it = thread.release();
  }
}

TEST(ThreadTest, StopIsHarmlessWhenNotRunningAndWhenRepeated) {
  Thread thread(kWorkerName);
  thread.Stop();
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Start());  // Already running.
  thread.Stop();
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadTest, DestructionStopsARunningThread) {
  std::shared_ptr<TaskRunner> runner;
  {
    Thread thread(kWorkerName);
    ASSERT_TRUE(thread.Start());
    runner = thread.task_runner();
  }
  // The runner outlives the thread and refuses work.
  EXPECT_FALSE(runner->PostTask(BASE_FROM_HERE, BindOnce([] {})));
}

// Uses about `bytes` of stack in frames of 4 KiB; returns the number of
// frames. Each frame is read after the call below it returns, so every one
// stays on the stack at once.
int UseStack(std::size_t bytes) {
  volatile char frame[4096];
  frame[0] = 1;
  frame[sizeof(frame) - 1] = 0;
  const int below = bytes > sizeof(frame) ? UseStack(bytes - sizeof(frame)) : 0;
  return below + frame[0] + frame[sizeof(frame) - 1];
}

// Runs `task` on a started thread of ours and waits for it.
void RunAndWait(Thread& thread, OnceClosure task) {
  std::promise<void> done;
  ASSERT_TRUE(Post(thread, BindOnce(
                               [](OnceClosure inner, std::promise<void>* p) {
                                 std::move(inner).Run();
                                 p->set_value();
                               },
                               std::move(task), &done)));
  done.get_future().wait();
}

// The small stack still holds what a task of the library may need: a
// recursion well under the reserve, beside the loop's own frames.
TEST(ThreadTest, TaskWithADeepishStackRunsWithinTheSmallReserve) {
  Thread thread(kWorkerName);
  ASSERT_TRUE(thread.Start());
  int result = 0;
  RunAndWait(thread, BindOnce([](int* out) { *out = UseStack(96 * 1024); },
                              &result));
  thread.Stop();
  EXPECT_EQ(result, 24);
}

#if !defined(_WIN32)
TEST(ThreadTest, TheOsThreadHasTheSmallStackReserve) {
  Thread thread(kWorkerName);
  ASSERT_TRUE(thread.Start());
  std::size_t stack_size = 0;
  RunAndWait(thread, BindOnce(
                         [](std::size_t* out) {
                           pthread_attr_t attributes;
                           if (pthread_getattr_np(pthread_self(), &attributes) != 0)
                             return;
                           pthread_attr_getstacksize(&attributes, out);
                           pthread_attr_destroy(&attributes);
                         },
                         &stack_size));
  thread.Stop();
  EXPECT_EQ(stack_size, PlatformThread::kDefaultStackSize);
}

// The threads of this process that bear `name`.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    if (std::getline(comm, seen) && seen == name) ++count;
  }
  return count;
}

// From the moment Start returns, not only once the thread has run: a host
// that looks at its threads right after a package loads sees every worker
// named.
TEST(ThreadTest, TheOsThreadBearsTheGivenNameOnceStartReturns) {
  constexpr int kThreads = 16;
  const std::string name = "tolvane.named";
  std::vector<std::unique_ptr<Thread>> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(std::make_unique<Thread>(name));
    ASSERT_TRUE(threads.back()->Start());
    EXPECT_EQ(ThreadsNamed(name), i + 1);
  }
  // As the thread itself sees it, in full.
  std::string seen;
  std::promise<void> done;
  ASSERT_TRUE(Post(*threads.front(),
                   BindOnce(
                       [](std::string* out, std::promise<void>* p) {
                         char buffer[64] = {};
                         pthread_getname_np(pthread_self(), buffer,
                                            sizeof(buffer));
                         *out = buffer;
                         p->set_value();
                       },
                       &seen, &done)));
  done.get_future().wait();
  EXPECT_EQ(seen, name);
  threads.clear();
  EXPECT_EQ(ThreadsNamed(name), 0);
}
#endif

}  // namespace
}  // namespace base
