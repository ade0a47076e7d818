// A destination for posted work: tasks run once, later, in posting order, on
// the thread that runs the destination's message loop.
#ifndef TOLVANE_HOST_BASE_TASK_RUNNER_H_
#define TOLVANE_HOST_BASE_TASK_RUNNER_H_

#include "base/base_export.h"
#include "base/callback.h"
#include "base/location.h"

namespace base {

class BASE_EXPORT TaskRunner {
 public:
  virtual ~TaskRunner();

  // Queues `task`. Returns false, and destroys the task unrun on the calling
  // thread, when the destination no longer takes work (its thread is not
  // running). Safe to call from any thread.
  virtual bool PostTask(const Location& from_here, OnceClosure task) = 0;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_TASK_RUNNER_H_
