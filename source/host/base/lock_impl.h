// A plain mutual-exclusion lock, and AutoLock, which holds one for a scope.
//
// The lock is not recursive: a thread that holds it must not take it again.
// Prefer AutoLock to calling Lock and Unlock by hand.
#ifndef TOLVANE_HOST_BASE_LOCK_IMPL_H_
#define TOLVANE_HOST_BASE_LOCK_IMPL_H_

#include <mutex>

#include "base/base_export.h"

namespace base {
namespace internal {

class BASE_EXPORT LockImpl {
 public:
  LockImpl();
  ~LockImpl();
  LockImpl(const LockImpl&) = delete;
  LockImpl& operator=(const LockImpl&) = delete;

  // Blocks until the lock is held by the calling thread.
  void Lock();
  // Releases a lock that the calling thread holds.
  void Unlock();
  // Takes the lock if it is free; returns whether it was taken.
  bool Try();

 private:
  std::mutex mutex_;
};

}  // namespace internal

// Holds `lock` from construction to destruction.
class AutoLock {
 public:
  explicit AutoLock(internal::LockImpl& lock) : lock_(lock) { lock_.Lock(); }
  ~AutoLock() { lock_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  internal::LockImpl& lock_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_LOCK_IMPL_H_
