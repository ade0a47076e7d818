/*
 * Forwards each lock mode to the matching std::shared_mutex call, so that class's ownership rules,
 * including no recursive locking, apply unchanged.
 */
#include "base/shared_lock_impl.h"

namespace base {
namespace internal {

SharedLockImpl::SharedLockImpl() = default;

void SharedLockImpl::Lock() { mutex_.lock(); }
void SharedLockImpl::Unlock() { mutex_.unlock(); }
void SharedLockImpl::LockShared() { mutex_.lock_shared(); }
void SharedLockImpl::UnlockShared() { mutex_.unlock_shared(); }

}  // namespace internal
}  // namespace base
