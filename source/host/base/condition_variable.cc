#include "base/condition_variable.h"

#include <mutex>

namespace base {

// The waits adopt the lock's own mutex for the duration of the call and give
// it back held: the analysis sees the capability held throughout.
void ConditionVariable::Wait(Lock* lock) NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> held(lock->mutex_, std::adopt_lock);
  cv_.wait(held);
  held.release();
}

bool ConditionVariable::WaitUntil(Lock* lock,
                                  std::chrono::steady_clock::time_point deadline)
    NO_THREAD_SAFETY_ANALYSIS {
  std::unique_lock<std::mutex> held(lock->mutex_, std::adopt_lock);
  const bool signalled = cv_.wait_until(held, deadline) == std::cv_status::no_timeout;
  held.release();
  return signalled;
}

}  // namespace base
