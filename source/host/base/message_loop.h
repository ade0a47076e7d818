// A queue of tasks and the loop that runs them on one thread.
//
// Any thread may post through task_runner(); the thread that calls Run or
// RunUntilIdle runs the tasks, one at a time, in posting order. The loop
// takes whole batches off the queue per wake-up, so a busy producer does not
// pay a hand-off per task. A loop that runs out of work looks for more for a
// few microseconds (yielding its core) before it sleeps, and a post wakes it
// only when it sleeps, so a steady stream of posts costs no wake-up each.
//
// Quit is sticky: it makes the current or the next Run return after the task
// in progress, and is cleared when that Run returns. Tasks not yet run stay
// queued for a later Run.
//
// Destroying the loop (or Shutdown) discards the tasks still queued without
// running them; posting afterwards fails.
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
  MessageLoop();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // The runner that posts to this loop. It stays safe to use after the loop
  // is gone (posting then fails).
  std::shared_ptr<TaskRunner> task_runner() const;

  // Runs tasks, waiting for more when the queue is empty, until Quit.
  void Run();
  // Runs every task queued, and those they post, until the queue is empty.
  // Returns the number of tasks run.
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

  // Called, from the posting thread and without any lock held, each time a
  // task is queued while none was waiting. Lets a platform message pump (a
  // Win32 window, say) learn that there is work. May be null.
  void SetWakeUpHook(RepeatingClosure hook);

 private:
  std::shared_ptr<internal::TaskQueue> queue_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_MESSAGE_LOOP_H_
