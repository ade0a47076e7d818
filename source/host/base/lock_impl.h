// A plain mutual-exclusion lock (base::Lock), and AutoLock, which holds one
// for a scope.
//
// The lock is not recursive: a thread that holds it must not take it again.
// Prefer AutoLock to calling Lock and Unlock by hand. Both are annotated for
// clang's thread-safety analysis (base/thread_annotations.h).
#ifndef TOLVANE_HOST_BASE_LOCK_IMPL_H_
#define TOLVANE_HOST_BASE_LOCK_IMPL_H_

#include <mutex>

#include "base/base_export.h"
#include "base/thread_annotations.h"

namespace base {
class ConditionVariable;
namespace internal {

class CAPABILITY("mutex") BASE_EXPORT LockImpl {
 public:
  LockImpl();
  ~LockImpl();
  LockImpl(const LockImpl&) = delete;
  LockImpl& operator=(const LockImpl&) = delete;

  // Blocks until the lock is held by the calling thread.
  void Lock() ACQUIRE();
  // Releases a lock that the calling thread holds.
  void Unlock() RELEASE();
  // Takes the lock if it is free; returns whether it was taken.
  bool Try() TRY_ACQUIRE(true);

 private:
  friend class base::ConditionVariable;
  std::mutex mutex_;
};

}  // namespace internal

using Lock = internal::LockImpl;

// Holds `lock` from construction to destruction.
class SCOPED_CAPABILITY AutoLock {
 public:
  explicit AutoLock(internal::LockImpl& lock) ACQUIRE(lock) : lock_(lock) {
    lock_.Lock();
  }
  ~AutoLock() RELEASE() { lock_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  internal::LockImpl& lock_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_LOCK_IMPL_H_
