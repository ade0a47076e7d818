/*
 * Runs both lock modes on a slim reader-writer lock that the constructor builds inside the
 * object's own bytes.
 */
#include "base/shared_lock_impl.h"

#include <windows.h>

#include <new>

namespace base {
namespace internal {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "SRWLOCK is one word");
static_assert(alignof(SRWLOCK) <= alignof(void*), "SRWLOCK fits the word");

// The storage is declared as bytes, so std::launder is needed to reach the SRWLOCK living there;
// valid only once the constructor's placement new has run.
SRWLOCK* Native(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

}  // namespace

SharedLockImpl::SharedLockImpl() { new (native_) SRWLOCK(SRWLOCK_INIT); }

void SharedLockImpl::Lock() { AcquireSRWLockExclusive(Native(native_)); }
void SharedLockImpl::Unlock() { ReleaseSRWLockExclusive(Native(native_)); }
void SharedLockImpl::LockShared() { AcquireSRWLockShared(Native(native_)); }
void SharedLockImpl::UnlockShared() { ReleaseSRWLockShared(Native(native_)); }

}  // namespace internal
}  // namespace base
