#include "base/message_loop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock_impl.h"
#include "base/spin_wait.h"
#include "base/thread_annotations.h"

namespace base {

TaskRunner::~TaskRunner() = default;

MessageLoop::WakeUpSignal::~WakeUpSignal() = default;

namespace internal {
struct PendingTask {
  Location from_here;
  OnceClosure task;
};

// A vector, swapped whole between the queue and the loop that runs it, so
// that once both have grown a post allocates nothing under the lock.
using TaskList = std::vector<PendingTask>;

// A batch that grew past this many tasks gives its memory back once run,
// so that a burst of replies does not keep its peak for the process's life.
constexpr std::size_t kRetainedBatchCapacity = 1024;

using WakeUpSignals =
    std::array<MessageLoop::WakeUpSignal*, MessageLoop::kMaxWakeUpSignals>;

// One wake-up in progress: what a post copied under the lock to call
// without it. Lives on the posting thread's stack; listed in the queue while
// it runs so that replacing a wake-up can wait for it.
struct WakeUpCall {
  std::thread::id thread;
  // The wake-up set it copied; a later set has a higher number.
  std::uint64_t generation = 0;
  // Non-zero while its thread waits to replace a wake-up: then another such
  // wait does not wait for it (two hooks replacing each other would
  // deadlock).
  int replacing = 0;
  RepeatingClosure hook;
  WakeUpSignals signals{};
};

// The shared queue; the TaskRunner face of a MessageLoop.
class TaskQueue final : public TaskRunner {
 public:
  explicit TaskQueue(MessageLoop::WhenIdle when_idle)
      : spins_(when_idle == MessageLoop::WhenIdle::kSpinThenSleep) {}

  bool PostTask(const Location& from_here, OnceClosure task) override {
    WakeUpCall call;
    bool armed = false;
    bool wake = false;
    {
      AutoLock guard(lock_);
      // A refused task is destroyed with the parameter, after the lock is
      // released.
      if (!accepting_) return false;
      const bool was_empty = tasks_.empty();
      tasks_.push_back(PendingTask{from_here, std::move(task)});
      has_tasks_.store(true, std::memory_order_release);
      if (was_empty) armed = ArmWakeUpLocked(&call);
      // A loop that is running or spinning will find the task by itself.
      wake = sleepers_ > 0;
    }
    if (wake) ready_.Signal();
    if (armed) MakeWakeUp(&call);
    return true;
  }

  // Waits until there is work, Quit, or `deadline`; takes the whole queue.
  // Returns false when it stopped for Quit (clearing it) or the deadline.
  // A loop that finds nothing looks again for a moment, without the lock,
  // before it sleeps.
  bool TakeBatch(TaskList* batch,
                 const std::chrono::steady_clock::time_point* deadline)
      LOCKS_EXCLUDED(lock_) {
    bool spun = !spins_;
    for (;;) {
      {
        AutoLock hold(lock_);
        for (;;) {
          ClearSignalsLocked();
          if (quit_.load(std::memory_order_relaxed)) {
            quit_.store(false, std::memory_order_relaxed);
            return false;
          }
          if (!tasks_.empty()) {
            batch->swap(tasks_);
            has_tasks_.store(false, std::memory_order_relaxed);
            return true;
          }
          if (!spun) break;
          ++sleepers_;
          bool timed_out = false;
          if (deadline == nullptr) {
            ready_.Wait(&lock_);
          } else {
            timed_out = !ready_.WaitUntil(&lock_, *deadline);
          }
          --sleepers_;
          if (timed_out && tasks_.empty() &&
              !quit_.load(std::memory_order_relaxed))
            return false;
        }
      }
      spun = true;
      SpinForWork();
    }
  }

  // Takes what is queued without waiting; false when nothing is.
  bool TakeReady(TaskList* batch) {
    AutoLock guard(lock_);
    ClearSignalsLocked();
    if (tasks_.empty()) return false;
    batch->swap(tasks_);
    has_tasks_.store(false, std::memory_order_relaxed);
    return true;
  }

  // Puts back the part of a batch that a Quit left unrun, ahead of newer work.
  // After Shutdown (a thread stopped from its own task) the rest is
  // discarded instead, like everything else that was queued.
  // Tasks put back into an empty queue wake the host as new ones would, since
  // a host that quit Run may wait in its own loop next.
  void PutBack(TaskList* rest) {
    if (rest->empty()) return;
    TaskList discarded;
    WakeUpCall call;
    bool armed = false;
    {
      AutoLock guard(lock_);
      if (!accepting_) {
        discarded.swap(*rest);
      } else {
        const bool was_empty = tasks_.empty();
        tasks_.insert(tasks_.begin(), std::make_move_iterator(rest->begin()),
                      std::make_move_iterator(rest->end()));
        rest->clear();
        has_tasks_.store(true, std::memory_order_release);
        if (was_empty) armed = ArmWakeUpLocked(&call);
      }
    }
    // `discarded` is destroyed here, outside the lock.
    if (armed) MakeWakeUp(&call);
  }

  bool quit_requested() const { return quit_.load(std::memory_order_acquire); }

  void Quit() {
    {
      AutoLock guard(lock_);
      quit_.store(true, std::memory_order_release);
    }
    ready_.Broadcast();
  }

  void SetAccepting(bool accepting) {
    TaskList discarded;
    {
      AutoLock guard(lock_);
      accepting_ = accepting;
      if (!accepting) {
        discarded.swap(tasks_);
        has_tasks_.store(false, std::memory_order_relaxed);
      }
    }
    // `discarded` is destroyed here, outside the lock.
  }

  std::size_t size() const {
    AutoLock guard(lock_);
    return tasks_.size();
  }

  void SetWakeUpHook(RepeatingClosure hook) {
    RepeatingClosure old;
    {
      AutoLock hold(lock_);
      old = std::move(wake_up_hook_);
      wake_up_hook_ = std::move(hook);
      WaitForOlderWakeUpsLocked();
    }
    // `old` is destroyed here, outside the lock: its last copy unless a call
    // on this very thread still holds it.
  }

  bool AddWakeUpSignal(MessageLoop::WakeUpSignal* signal) {
    bool waiting = false;
    {
      AutoLock guard(lock_);
      auto free_slot = std::find(signals_.begin(), signals_.end(), nullptr);
      if (free_slot == signals_.end()) return false;
      *free_slot = signal;
      ++signal_count_;
      waiting = !tasks_.empty();
    }
    if (waiting) signal->Signal();
    return true;
  }

  void RemoveWakeUpSignal(MessageLoop::WakeUpSignal* signal) {
    AutoLock hold(lock_);
    auto slot = std::find(signals_.begin(), signals_.end(), signal);
    if (slot == signals_.end()) return;
    *slot = nullptr;
    --signal_count_;
    WaitForOlderWakeUpsLocked();
  }

 private:
  // Copies the wake-ups for a post that made the queue non-empty and lists
  // the call. False when there is nothing to call.
  bool ArmWakeUpLocked(WakeUpCall* call) EXCLUSIVE_LOCKS_REQUIRED(lock_) {
    if (wake_up_hook_.is_null() && signal_count_ == 0) return false;
    call->thread = std::this_thread::get_id();
    call->generation = wake_up_generation_;
    call->hook = wake_up_hook_;
    call->signals = signals_;
    wake_up_calls_.push_back(call);
    return true;
  }

  // Makes an armed wake-up without the lock, then unlists it. The hook's
  // copy is dropped first, so that once a replacement stops waiting it holds
  // the old hook's last copy.
  void MakeWakeUp(WakeUpCall* call) {
    for (MessageLoop::WakeUpSignal* signal : call->signals) {
      if (signal != nullptr) signal->Signal();
    }
    call->hook.Run();
    call->hook = RepeatingClosure();
    bool waited_for = false;
    {
      AutoLock guard(lock_);
      wake_up_calls_.erase(
          std::find(wake_up_calls_.begin(), wake_up_calls_.end(), call));
      waited_for = wake_up_waiters_ > 0;
    }
    if (waited_for) wake_up_calls_done_.Broadcast();
  }

  // Called after the wake-ups have changed: waits until every call that
  // copied an earlier set has finished. Calls on this thread (it is inside
  // the hook) and calls whose thread waits here too are not waited for.
  void WaitForOlderWakeUpsLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_) {
    const std::uint64_t retired = wake_up_generation_++;
    const std::thread::id self = std::this_thread::get_id();
    bool inside_a_call = false;
    for (WakeUpCall* call : wake_up_calls_) {
      if (call->thread != self) continue;
      ++call->replacing;
      inside_a_call = true;
    }
    // Another thread may be waiting for the calls just marked.
    if (inside_a_call && wake_up_waiters_ > 0)
      wake_up_calls_done_.Broadcast();
    ++wake_up_waiters_;
    const auto older_call_running = [retired, self](const WakeUpCall* call) {
      return call->generation <= retired && call->thread != self &&
             call->replacing == 0;
    };
    while (std::any_of(wake_up_calls_.begin(), wake_up_calls_.end(),
                       older_call_running))
      wake_up_calls_done_.Wait(&lock_);
    --wake_up_waiters_;
    for (WakeUpCall* call : wake_up_calls_) {
      if (call->thread == self) --call->replacing;
    }
  }

  void ClearSignalsLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_) {
    if (signal_count_ == 0) return;
    for (MessageLoop::WakeUpSignal* signal : signals_) {
      if (signal != nullptr) signal->Clear();
    }
  }

  // Looks for a moment, without the lock, for a task or Quit; see SpinWait.
  void SpinForWork() {
    spin_.SpinUntil([this] {
      return has_tasks_.load(std::memory_order_acquire) ||
             quit_.load(std::memory_order_acquire);
    });
  }

  const bool spins_;
  SpinWait spin_;  // Used by the thread that runs the loop.
  mutable Lock lock_;
  ConditionVariable ready_;  // Waited on with lock_.
  TaskList tasks_ GUARDED_BY(lock_);
  // Whether `tasks_` is not empty, readable without the lock while spinning.
  std::atomic<bool> has_tasks_{false};
  // Loops waiting on `ready_`; posts notify only when there is one.
  int sleepers_ GUARDED_BY(lock_) = 0;
  bool accepting_ GUARDED_BY(lock_) = true;
  std::atomic<bool> quit_{false};
  RepeatingClosure wake_up_hook_ GUARDED_BY(lock_);
  WakeUpSignals signals_ GUARDED_BY(lock_){};
  std::size_t signal_count_ GUARDED_BY(lock_) = 0;
  // Numbers the sets of wake-ups; see WakeUpCall::generation.
  std::uint64_t wake_up_generation_ GUARDED_BY(lock_) = 0;
  // Wake-ups being made now, each on its posting thread's stack.
  // Their fields are read and written under lock_ too.
  std::vector<WakeUpCall*> wake_up_calls_ GUARDED_BY(lock_);
  // Threads in WaitForOlderWakeUpsLocked, woken as calls finish.
  int wake_up_waiters_ GUARDED_BY(lock_) = 0;
  ConditionVariable wake_up_calls_done_;  // Waited on with lock_.
};

}  // namespace internal

namespace {

// The task a loop runs on this thread now, and what it tells the loop.
struct RunningTask {
  const internal::TaskQueue* queue;
  bool honour_quit;
  std::size_t items;
};

thread_local RunningTask* running_task = nullptr;

// Makes `task` the running one for its scope; restores the one it ran
// inside (a task may run a loop itself), even if the task throws.
class RunningTaskScope {
 public:
  explicit RunningTaskScope(RunningTask* task)
      : outer_(std::exchange(running_task, task)) {}
  ~RunningTaskScope() { running_task = outer_; }
  RunningTaskScope(const RunningTaskScope&) = delete;
  RunningTaskScope& operator=(const RunningTaskScope&) = delete;

 private:
  RunningTask* const outer_;
};

// Runs a batch in order and returns the items run. With `honour_quit`,
// stops early when Quit is asked and puts the rest back.
std::size_t RunBatch(internal::TaskQueue* queue, internal::TaskList* batch,
                     bool honour_quit) {
  std::size_t ran = 0;
  for (std::size_t i = 0; i < batch->size(); ++i) {
    // Destroyed once run, before the next task runs.
    OnceClosure task = std::move((*batch)[i].task);
    RunningTask running{queue, honour_quit, 1};
    {
      RunningTaskScope scope(&running);
      std::move(task).Run();
    }
    ran += running.items;
    if (honour_quit && i + 1 < batch->size() && queue->quit_requested()) {
      batch->erase(batch->begin(),
                   batch->begin() + static_cast<std::ptrdiff_t>(i + 1));
      queue->PutBack(batch);
      break;
    }
  }
  batch->clear();
  if (batch->capacity() > internal::kRetainedBatchCapacity)
    internal::TaskList().swap(*batch);
  return ran;
}

}  // namespace

MessageLoop::MessageLoop(WhenIdle when_idle)
    : queue_(std::make_shared<internal::TaskQueue>(when_idle)) {}

MessageLoop::~MessageLoop() { Shutdown(); }

std::shared_ptr<TaskRunner> MessageLoop::task_runner() const { return queue_; }

void MessageLoop::Run() {
  internal::TaskList batch;
  while (queue_->TakeBatch(&batch, nullptr))
    RunBatch(queue_.get(), &batch, /*honour_quit=*/true);
}

bool MessageLoop::RunFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  internal::TaskList batch;
  while (queue_->TakeBatch(&batch, &deadline))
    RunBatch(queue_.get(), &batch, /*honour_quit=*/true);
  return std::chrono::steady_clock::now() < deadline;
}

std::size_t MessageLoop::RunUntilIdle() {
  std::size_t ran = 0;
  internal::TaskList batch;
  while (queue_->TakeReady(&batch))
    ran += RunBatch(queue_.get(), &batch, /*honour_quit=*/false);
  return ran;
}

std::size_t MessageLoop::RunQueuedTasks() {
  internal::TaskList batch;
  if (!queue_->TakeReady(&batch)) return 0;
  return RunBatch(queue_.get(), &batch, /*honour_quit=*/false);
}

void MessageLoop::Quit() { queue_->Quit(); }

bool MessageLoop::QuitRequestedForCurrentTask() {
  const RunningTask* const task = running_task;
  return task != nullptr && task->honour_quit && task->queue->quit_requested();
}

void MessageLoop::SetCurrentTaskItemCount(std::size_t items) {
  if (running_task != nullptr) running_task->items = items;
}

void MessageLoop::Shutdown() { queue_->SetAccepting(false); }

void MessageLoop::Restart() { queue_->SetAccepting(true); }

std::size_t MessageLoop::PendingTaskCount() const { return queue_->size(); }

void MessageLoop::SetWakeUpHook(RepeatingClosure hook) {
  queue_->SetWakeUpHook(std::move(hook));
}

bool MessageLoop::AddWakeUpSignal(WakeUpSignal* signal) {
  return queue_->AddWakeUpSignal(signal);
}

void MessageLoop::RemoveWakeUpSignal(WakeUpSignal* signal) {
  queue_->RemoveWakeUpSignal(signal);
}

}  // namespace base
