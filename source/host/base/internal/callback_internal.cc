/*
 * Manages the shared, reference-counted state behind callbacks. A CallbackBase owns one reference
 * to its BindStateBase or holds null; copies add a reference, moves transfer it, and Reset or
 * destruction gives it up. The last Release calls the destroy function stored in the state.
 */
#include "base/internal/callback_internal.h"

#include <utility>

namespace base {
namespace internal {

BindStateBase::BindStateBase(InvokeFuncStorage invoke_func,
                             DestroyFunc destroy_func,
                             IsCancelledFunc is_cancelled_func)
    : invoke_(invoke_func),
      destroy_(destroy_func),
      is_cancelled_(is_cancelled_func) {}

void BindStateBase::AddRef() const {
  // Relaxed order is enough because the caller already has access to a live state; the increment
  // publishes nothing.
  ref_count_.fetch_add(1, std::memory_order_relaxed);
}

void BindStateBase::Release() const {
  // Release order publishes this thread's writes and acquire order lets the last holder see the
  // others' before destroying. The state must not be touched after this call.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy_(this);
}

bool BindStateBase::IsCancelled() const { return is_cancelled_(this); }

CallbackBase::CallbackBase(BindStateBase* state) : state_(state) {
  if (state_) state_->AddRef();
}

CallbackBase::CallbackBase(const CallbackBaseCopyable& other)
    : state_(other.bind_state()) {
  if (state_) state_->AddRef();
}

CallbackBase::CallbackBase(CallbackBaseCopyable&& other)
    : CallbackBase(static_cast<CallbackBase&&>(other)) {}

CallbackBase::CallbackBase(CallbackBase&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

CallbackBase& CallbackBase::operator=(CallbackBase&& other) noexcept {
  if (this != &other) {
    // Both pointers are updated before the old state is released, so code run by its destruction
    // finds this object already holding the new one.
    BindStateBase* old = std::exchange(state_, std::exchange(other.state_, nullptr));
    if (old) old->Release();
  }
  return *this;
}

CallbackBase::~CallbackBase() { Reset(); }

bool CallbackBase::IsCancelled() const {
  // An empty callback counts as cancelled.
  return state_ == nullptr || state_->IsCancelled();
}

void CallbackBase::Reset() {
  if (BindStateBase* old = std::exchange(state_, nullptr)) old->Release();
}

void CallbackBase::CopyFrom(const CallbackBase& other) {
  if (this == &other) return;
  // The new reference is taken before the old one is dropped, so the count stays above zero when
  // both share one state.
  if (other.state_) other.state_->AddRef();
  BindStateBase* old = std::exchange(state_, other.state_);
  if (old) old->Release();
}

CallbackBaseCopyable::CallbackBaseCopyable(const CallbackBaseCopyable& other)
    : CallbackBase() {
  CopyFrom(other);
}

CallbackBaseCopyable& CallbackBaseCopyable::operator=(
    const CallbackBaseCopyable& other) {
  CopyFrom(other);
  return *this;
}

}  // namespace internal
}  // namespace base
