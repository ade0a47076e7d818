// A condition variable that waits with a base::Lock held.
//
//   base::AutoLock hold(lock_);
//   while (queue_.empty()) ready_.Wait(&lock_);  // Releases it while waiting.
//
// Wait releases the lock while it sleeps and holds it again when it returns,
// so to the thread-safety analysis the lock stays held across the call.
// Wake-ups may be spurious: wait in a loop on the condition.
#ifndef TOLVANE_HOST_BASE_CONDITION_VARIABLE_H_
#define TOLVANE_HOST_BASE_CONDITION_VARIABLE_H_

#include <chrono>
#include <condition_variable>

#include "base/base_export.h"
#include "base/lock_impl.h"
#include "base/thread_annotations.h"

namespace base {

class BASE_EXPORT ConditionVariable {
 public:
  ConditionVariable() = default;
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Sleeps until signalled (or spuriously woken), with `*lock` released
  // meanwhile. Every waiter of one condition variable uses the same lock.
  void Wait(Lock* lock) EXCLUSIVE_LOCKS_REQUIRED(lock);
  // The same, returning false once `deadline` has passed.
  bool WaitUntil(Lock* lock, std::chrono::steady_clock::time_point deadline)
      EXCLUSIVE_LOCKS_REQUIRED(lock);
  // Wakes one waiter, or every waiter.
  void Signal() { cv_.notify_one(); }
  void Broadcast() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_CONDITION_VARIABLE_H_
