/*
 * Implements the untyped core of weak pointers around one heap flag that an owner shares with the
 * references it gives. The owner's constructor makes the flag, GetRef copies the shared pointer to
 * it, and the owner's destructor clears it. Because references share ownership of the flag,
 * testing one stays well defined after the owner has gone.
 */
#include "base/weak_ptr.h"

#include <utility>

namespace base {
namespace internal {

WeakReference::WeakReference() = default;
WeakReference::WeakReference(std::shared_ptr<const Flag> flag)
    : flag_(std::move(flag)) {}
WeakReference::~WeakReference() = default;
WeakReference::WeakReference(const WeakReference&) = default;
WeakReference& WeakReference::operator=(const WeakReference&) = default;
WeakReference::WeakReference(WeakReference&&) noexcept = default;
WeakReference& WeakReference::operator=(WeakReference&&) noexcept = default;

// A default-constructed or moved-from reference has no flag and counts as invalid.
bool WeakReference::is_valid() const { return flag_ && flag_->IsValid(); }

WeakReferenceOwner::WeakReferenceOwner()
    : flag_(std::make_shared<WeakReference::Flag>()) {}

// Only clears the flag; its memory lasts until the last reference lets go.
WeakReferenceOwner::~WeakReferenceOwner() { flag_->Invalidate(); }

WeakReference WeakReferenceOwner::GetRef() const { return WeakReference(flag_); }

WeakPtrBase::WeakPtrBase() = default;
WeakPtrBase::WeakPtrBase(WeakReference ref, void* ptr)
    : ref_(std::move(ref)), ptr_(ptr) {}
WeakPtrBase::~WeakPtrBase() = default;
WeakPtrBase::WeakPtrBase(const WeakPtrBase&) = default;
WeakPtrBase& WeakPtrBase::operator=(const WeakPtrBase&) = default;
WeakPtrBase::WeakPtrBase(WeakPtrBase&&) noexcept = default;
WeakPtrBase& WeakPtrBase::operator=(WeakPtrBase&&) noexcept = default;

WeakPtrFactoryBase::WeakPtrFactoryBase(void* owner) : ptr_(owner) {}
WeakPtrFactoryBase::~WeakPtrFactoryBase() = default;

WeakPtrBase WeakPtrFactoryBase::GetWeakPtrBase() const {
  return WeakPtrBase(owner_.GetRef(), ptr_);
}

}  // namespace internal
}  // namespace base
