/*
 * Implements the lock by forwarding to a std::mutex.
 */
#include "base/lock_impl.h"

namespace base {
namespace internal {

LockImpl::LockImpl() = default;
LockImpl::~LockImpl() = default;

void LockImpl::Lock() { mutex_.lock(); }
void LockImpl::Unlock() { mutex_.unlock(); }
// try_lock may fail spuriously, so false does not prove that the lock was held.
bool LockImpl::Try() { return mutex_.try_lock(); }

}  // namespace internal
}  // namespace base
