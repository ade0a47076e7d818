#include "base/message_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace base {

TaskRunner::~TaskRunner() = default;

namespace internal {
namespace {

// How long a loop that has run out of work keeps looking for more before it
// sleeps. A steady stream of posts then finds it awake, and the posting
// thread is spared a wake-up (a system call) per task. Long enough for the
// gaps of one caller feeding several loader workers, and for the round trip
// of a fetch made one at a time; short enough that an idle loop costs
// nothing measurable. The spin yields its core at every turn.
constexpr std::chrono::microseconds kSpinBeforeSleep{50};

}  // namespace

struct PendingTask {
  Location from_here;
  OnceClosure task;
};

// The shared queue; the TaskRunner face of a MessageLoop.
class TaskQueue final : public TaskRunner {
 public:
  bool PostTask(const Location& from_here, OnceClosure task) override {
    RepeatingClosure hook;
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // A refused task is destroyed with the parameter, after the lock is
      // released.
      if (!accepting_) return false;
      const bool was_empty = tasks_.empty();
      tasks_.push_back(PendingTask{from_here, std::move(task)});
      has_tasks_.store(true, std::memory_order_release);
      if (was_empty) hook = wake_up_hook_;
      // A loop that is running or spinning will find the task by itself.
      wake = sleepers_ > 0;
    }
    if (wake) ready_.notify_one();
    if (!hook.is_null()) hook.Run();
    return true;
  }

  // Waits until there is work, Quit, or `deadline`; takes the whole queue.
  // Returns false when it stopped for Quit (clearing it) or the deadline.
  template <typename Clock>
  bool TakeBatch(std::deque<PendingTask>* batch,
                 const std::chrono::time_point<Clock>* deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool spun = false;
    for (;;) {
      if (quit_.load(std::memory_order_relaxed)) {
        quit_.store(false, std::memory_order_relaxed);
        return false;
      }
      if (!tasks_.empty()) break;
      if (!spun) {
        spun = true;
        lock.unlock();
        SpinForWork();
        lock.lock();
        continue;
      }
      ++sleepers_;
      bool timed_out = false;
      if (deadline == nullptr) {
        ready_.wait(lock);
      } else {
        timed_out =
            ready_.wait_until(lock, *deadline) == std::cv_status::timeout;
      }
      --sleepers_;
      if (timed_out && tasks_.empty() &&
          !quit_.load(std::memory_order_relaxed))
        return false;
    }
    batch->swap(tasks_);
    has_tasks_.store(false, std::memory_order_relaxed);
    return true;
  }

  // Takes what is queued without waiting; false when nothing is.
  bool TakeReady(std::deque<PendingTask>* batch) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (tasks_.empty()) return false;
    batch->swap(tasks_);
    has_tasks_.store(false, std::memory_order_relaxed);
    return true;
  }

  // Puts back the part of a batch that a Quit left unrun, ahead of newer work.
  // After Shutdown (a thread stopped from its own task) the rest is
  // discarded instead, like everything else that was queued.
  void PutBack(std::deque<PendingTask>* rest) {
    if (rest->empty()) return;
    std::deque<PendingTask> discarded;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!accepting_) {
        discarded.swap(*rest);
      } else {
        for (auto it = rest->rbegin(); it != rest->rend(); ++it)
          tasks_.push_front(std::move(*it));
        rest->clear();
        has_tasks_.store(true, std::memory_order_release);
      }
    }
    // `discarded` is destroyed here, outside the lock.
  }

  bool quit_requested() const { return quit_.load(std::memory_order_acquire); }

  void Quit() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      quit_.store(true, std::memory_order_release);
    }
    ready_.notify_all();
  }

  void SetAccepting(bool accepting) {
    std::deque<PendingTask> discarded;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      accepting_ = accepting;
      if (!accepting) {
        discarded.swap(tasks_);
        has_tasks_.store(false, std::memory_order_relaxed);
      }
    }
    // `discarded` is destroyed here, outside the lock.
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return tasks_.size();
  }

  void SetWakeUpHook(RepeatingClosure hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    wake_up_hook_ = std::move(hook);
  }

 private:
  // Waits, without the lock, until a task or Quit may have come or
  // kSpinBeforeSleep has passed.
  void SpinForWork() const {
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    while (!has_tasks_.load(std::memory_order_acquire) &&
           !quit_.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PendingTask> tasks_;
  // Whether `tasks_` is not empty, readable without the lock while spinning.
  std::atomic<bool> has_tasks_{false};
  // Loops waiting on `ready_`; posts notify only when there is one.
  int sleepers_ = 0;
  bool accepting_ = true;
  std::atomic<bool> quit_{false};
  RepeatingClosure wake_up_hook_;
};

}  // namespace internal

namespace {

// Runs a batch in order. With `honour_quit`, stops early when Quit is asked
// and puts the rest back.
std::size_t RunBatch(internal::TaskQueue* queue,
                     std::deque<internal::PendingTask>* batch,
                     bool honour_quit) {
  std::size_t ran = 0;
  while (!batch->empty()) {
    OnceClosure task = std::move(batch->front().task);
    batch->pop_front();
    std::move(task).Run();
    ++ran;
    if (honour_quit && !batch->empty() && queue->quit_requested()) {
      queue->PutBack(batch);
      break;
    }
  }
  return ran;
}

}  // namespace

MessageLoop::MessageLoop() : queue_(std::make_shared<internal::TaskQueue>()) {}

MessageLoop::~MessageLoop() { Shutdown(); }

std::shared_ptr<TaskRunner> MessageLoop::task_runner() const { return queue_; }

void MessageLoop::Run() {
  std::deque<internal::PendingTask> batch;
  while (queue_->TakeBatch<std::chrono::steady_clock>(&batch, nullptr))
    RunBatch(queue_.get(), &batch, /*honour_quit=*/true);
}

bool MessageLoop::RunFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::deque<internal::PendingTask> batch;
  while (queue_->TakeBatch(&batch, &deadline))
    RunBatch(queue_.get(), &batch, /*honour_quit=*/true);
  return std::chrono::steady_clock::now() < deadline;
}

std::size_t MessageLoop::RunUntilIdle() {
  std::size_t ran = 0;
  std::deque<internal::PendingTask> batch;
  while (queue_->TakeReady(&batch))
    ran += RunBatch(queue_.get(), &batch, /*honour_quit=*/false);
  return ran;
}

void MessageLoop::Quit() { queue_->Quit(); }

void MessageLoop::Shutdown() { queue_->SetAccepting(false); }

void MessageLoop::Restart() { queue_->SetAccepting(true); }

std::size_t MessageLoop::PendingTaskCount() const { return queue_->size(); }

void MessageLoop::SetWakeUpHook(RepeatingClosure hook) {
  queue_->SetWakeUpHook(std::move(hook));
}

}  // namespace base
