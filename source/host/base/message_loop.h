// A queue of tasks and the loop that runs them on one thread.
//
// Any thread may post through task_runner(); the thread that calls Run or
// RunUntilIdle runs the tasks, one at a time, in posting order. The loop
// takes whole batches off the queue per wake-up, so a busy producer does not
// pay a hand-off per task. A loop that runs out of work looks for more for a
// moment before it sleeps, where that pays (see SpinWait), and a post wakes
// it only when it sleeps, so a steady stream of posts costs no wake-up each.
//
// Quit is sticky: it makes the current or the next Run return after the task
// in progress (or the item in progress, for a task that runs several; see
// QuitRequestedForCurrentTask), and is cleared when that Run returns. Tasks
// not yet run stay queued for a later Run.
//
// Destroying the loop (or Shutdown) discards the tasks still queued without
// running them; posting afterwards fails.
//
// A host with an event loop of its own (epoll, GLib, a Win32 pump) does not
// call Run: it learns of work from a wake-up hook (SetWakeUpHook), which is
// called once each time the queue stops being empty, and then calls
// RunQueuedTasks on its UI thread. Every wake-up comes after its task is
// queued, so a host that runs the loop on each wake-up misses none.
#ifndef TOLVANE_HOST_BASE_MESSAGE_LOOP_H_
#define TOLVANE_HOST_BASE_MESSAGE_LOOP_H_

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/base_export.h"
#include "base/callback.h"
#include "base/task_runner.h"

namespace base {
namespace internal {
class TaskQueue;
}

class BASE_EXPORT MessageLoop {
 public:
  // What a loop does when it runs out of work.
  enum class WhenIdle {
    kSpinThenSleep,  // Looks for more for a moment first.
    // Sleeps at once: for a loop whose work comes through a queue of its
    // own that its tasks look at before they end.
    kSleep,
  };

  explicit MessageLoop(WhenIdle when_idle = WhenIdle::kSpinThenSleep);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The runner that posts to this loop. It stays safe to use after the loop
  // is gone (posting then fails).
  std::shared_ptr<TaskRunner> task_runner() const;

  // Runs tasks, waiting for more when the queue is empty, until Quit.
  void Run();
  // Runs every task queued, and those they post, until the queue is empty;
  // never waits. Returns the number of items run: one per task, unless a
  // task says otherwise (SetCurrentTaskItemCount). A task that keeps posting
  // keeps it running: from a host's own event loop, call RunQueuedTasks.
  std::size_t RunUntilIdle();
  // Like Run, but also returns once `timeout` has passed. Returns false on
  // the timeout.
  bool RunFor(std::chrono::milliseconds timeout);
  // Makes Run return; callable from any thread and from inside a task.
  void Quit();

  // Stops taking tasks and discards those queued, unrun.
  void Shutdown();
  // Takes tasks again after Shutdown.
  void Restart();

  // Tasks queued and not yet taken by the loop.
  std::size_t PendingTaskCount() const;

  // Runs the tasks queued when it is called, in order, and returns the
  // number of items they ran, counted as by RunUntilIdle; never waits. Tasks they post stay queued (and wake the loop
  // again), so a task that keeps posting cannot hold a host's own event loop
  // here. The call for a host that runs the loop from its own event loop.
  std::size_t RunQueuedTasks();

  // For a task that does several items of the host's work in one go (a
  // batch of replies), called on the thread that runs it, so that hosts see
  // items, not tasks:
  //  - QuitRequestedForCurrentTask: whether the Run or RunFor running the
  //    task has been asked to Quit. Such a task asks between two items and,
  //    if so, stops there and posts the rest as a new task: Quit then
  //    returns after the item in progress. False outside a task, and under
  //    RunUntilIdle and RunQueuedTasks, which do not stop for Quit.
  //  - SetCurrentTaskItemCount: how many items the task did; RunUntilIdle
  //    and RunQueuedTasks count that many for it instead of one (0 too).
  static bool QuitRequestedForCurrentTask();
  static void SetCurrentTaskItemCount(std::size_t items);

  // The host's wake-up: called on the posting thread, with no lock held,
  // each time a task is queued while none was waiting (once for any number
  // of tasks posted before the loop runs). Lets a host's own event loop
  // learn that there is work. Null removes it.
  //
  // Safe to call while other threads post. Once it returns, the old hook is
  // never called again: it waits for calls of the old hook in progress on
  // other threads, and destroys the old hook before returning. Called from
  // inside the hook, it does not wait for that call (nor for hooks of other
  // threads that are themselves in SetWakeUpHook), so it does not deadlock
  // there or in a task. The hook must not wait for the loop's own thread.
  // One hook per loop: the base layer's own wake-ups (WakeUpSignal) do not
  // use this slot.
  void SetWakeUpHook(RepeatingClosure hook);

  // A wake-up of the base layer's own platform code (the Linux UI loop's
  // descriptor, the Win32 pump), kept beside the host's hook.
  class BASE_EXPORT WakeUpSignal {
   public:
    virtual ~WakeUpSignal();
    // As the hook: any thread, no lock held, when the queue stops being
    // empty.
    virtual void Signal() = 0;
    // The loop's thread, under the loop's lock, each time just before the
    // loop looks at its queue: undo what Signal set, so that a waiter is not
    // woken for tasks the loop is about to take. Must not block or post.
    virtual void Clear() {}
  };

  // Attaches `signal` (not owned; it must stay valid until removed) and
  // signals it at once if tasks are waiting. False if kMaxWakeUpSignals are
  // attached already.
  bool AddWakeUpSignal(WakeUpSignal* signal);
  // Detaches `signal`. Once it returns, no call of `signal` is in progress
  // and none comes, as for SetWakeUpHook.
  void RemoveWakeUpSignal(WakeUpSignal* signal);
  static constexpr std::size_t kMaxWakeUpSignals = 2;

 private:
  std::shared_ptr<internal::TaskQueue> queue_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_MESSAGE_LOOP_H_
