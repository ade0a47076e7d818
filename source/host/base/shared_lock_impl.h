// A reader-writer lock: many threads may share it, or one may hold it
// exclusively. AutoSharedLock and AutoExclusiveLock hold it for a scope.
//
// The lock is not recursive in either mode: a thread that holds it must not
// take it again. Writers are not guaranteed to get ahead of a steady stream of
// readers; use it where exclusive holds are rare (opening and closing, say).
//
// On Windows it is the system's slim reader-writer lock: the MinGW runtime's
// pthread reader-writer lock, under std::shared_mutex there, lets an
// exclusive holder overlap others.
#ifndef TOLVANE_HOST_BASE_SHARED_LOCK_IMPL_H_
#define TOLVANE_HOST_BASE_SHARED_LOCK_IMPL_H_

#if !defined(_WIN32)
#include <shared_mutex>
#endif

#include "base/base_export.h"
#include "base/thread_annotations.h"

namespace base {
namespace internal {

class CAPABILITY("shared_mutex") BASE_EXPORT SharedLockImpl {
 public:
  SharedLockImpl();
  ~SharedLockImpl() = default;  // Neither form holds a resource to release.
  SharedLockImpl(const SharedLockImpl&) = delete;
  SharedLockImpl& operator=(const SharedLockImpl&) = delete;

  // Blocks until the calling thread holds the lock alone.
  void Lock() ACQUIRE();
  // Releases an exclusive hold of the calling thread.
  void Unlock() RELEASE();
  // Blocks until the calling thread shares the lock with other sharers.
  void LockShared() ACQUIRE_SHARED();
  // Releases a shared hold of the calling thread.
  void UnlockShared() RELEASE_SHARED();

 private:
#if defined(_WIN32)
  // An SRWLOCK, made in place by the constructor: one pointer-sized word,
  // so this header needs no system header.
  alignas(void*) unsigned char native_[sizeof(void*)];
#else
  std::shared_mutex mutex_;
#endif
};

}  // namespace internal

using SharedLock = internal::SharedLockImpl;

// Shares `lock` from construction to destruction.
class SCOPED_CAPABILITY AutoSharedLock {
 public:
  explicit AutoSharedLock(internal::SharedLockImpl& lock) ACQUIRE_SHARED(lock)
      : lock_(lock) {
    lock_.LockShared();
  }
  ~AutoSharedLock() RELEASE() { lock_.UnlockShared(); }
  AutoSharedLock(const AutoSharedLock&) = delete;
  AutoSharedLock& operator=(const AutoSharedLock&) = delete;

 private:
  internal::SharedLockImpl& lock_;
};

// Holds `lock` alone from construction to destruction.
class SCOPED_CAPABILITY AutoExclusiveLock {
 public:
  explicit AutoExclusiveLock(internal::SharedLockImpl& lock) ACQUIRE(lock)
      : lock_(lock) {
    lock_.Lock();
  }
  ~AutoExclusiveLock() RELEASE() { lock_.Unlock(); }
  AutoExclusiveLock(const AutoExclusiveLock&) = delete;
  AutoExclusiveLock& operator=(const AutoExclusiveLock&) = delete;

 private:
  internal::SharedLockImpl& lock_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SHARED_LOCK_IMPL_H_
