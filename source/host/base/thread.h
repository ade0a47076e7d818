// A named thread that runs a MessageLoop.
//
// Start launches the thread; tasks posted to task_runner() then run on it in
// order. Stop asks the loop to quit after the task in progress, waits until
// the thread has ended, and discards every task still queued without running
// it: once Stop returns, no task of this thread runs, now or later. Posting
// before Start or after Stop fails and destroys the task unrun.
//
// Start and Stop are called from one controlling thread at a time (the
// owner); PostTask through task_runner() is safe from any thread. Destruction
// stops the thread first. A thread stopped from one of its own tasks cannot
// wait for itself: it ends after that task, and Start refuses to run it
// again, since the old thread may still be finishing on the same loop. Such a
// Stop has let go of the thread before it discards the queued tasks, so an
// owner that learns of the stop from a discarded task (or from a post that
// fails) sees IsRunning() false and Start() refusing.
//
// The OS thread is a PlatformThread with its small fixed stack reserve
// (PlatformThread::kDefaultStackSize): tasks must not need deep recursion.
#ifndef TOLVANE_HOST_BASE_THREAD_H_
#define TOLVANE_HOST_BASE_THREAD_H_

#include <memory>
#include <string>

#include "base/base_export.h"
#include "base/message_loop.h"
#include "base/platform_thread.h"
#include "base/task_runner.h"

namespace base {

class BASE_EXPORT Thread {
 public:
  // `name` is given to the OS thread (truncated to what the OS allows)
  // before Start returns; `when_idle` to its loop.
  explicit Thread(std::string name, MessageLoop::WhenIdle when_idle =
                                        MessageLoop::WhenIdle::kSpinThenSleep);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Launches the thread. False if the OS refused one or the thread was
  // stopped from its own task; true also when it is already running.
  bool Start();
  // Ends the thread as described above. Harmless when not running.
  void Stop();
  bool IsRunning() const { return thread_.IsJoinable(); }

  // The runner of this thread's loop; the same object for the Thread's life.
  std::shared_ptr<TaskRunner> task_runner() const { return loop_->task_runner(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  // Shared with the running thread, so that a thread stopped from its own
  // task can finish that task after the Thread object has gone.
  std::shared_ptr<MessageLoop> loop_;
  PlatformThread thread_;
  bool stopped_from_inside_ = false;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_THREAD_H_
