// The untyped machinery under OnceCallback and RepeatingCallback.
//
// A BindStateBase is a reference-counted record of the bound function and its
// arguments, with three functions: invoke (typed, stored untyped), destroy and
// is-cancelled. A CallbackBase holds one reference to a record, or none (a
// null callback). CallbackBaseCopyable adds copying: copies share the record,
// and the last holder to let go destroys it. Counts are atomic, because
// records cross threads inside posted tasks.
//
// Not for direct use: include base/callback.h. It is installed only because
// callback.h includes it.
#ifndef TOLVANE_HOST_BASE_INTERNAL_CALLBACK_INTERNAL_H_
#define TOLVANE_HOST_BASE_INTERNAL_CALLBACK_INTERNAL_H_

#include <atomic>

#include "base/base_export.h"

namespace base {
namespace internal {

class BASE_EXPORT BindStateBase {
 public:
  using InvokeFuncStorage = void (*)();
  using DestroyFunc = void (*)(const BindStateBase*);
  using IsCancelledFunc = bool (*)(const BindStateBase*);

  BindStateBase(InvokeFuncStorage invoke, DestroyFunc destroy,
                IsCancelledFunc is_cancelled);
  BindStateBase(const BindStateBase&) = delete;
  BindStateBase& operator=(const BindStateBase&) = delete;

  void AddRef() const;
  // Destroys the record when the last reference goes.
  void Release() const;
  // True when running the callback would do nothing (a dead weak receiver).
  bool IsCancelled() const;
  InvokeFuncStorage invoke() const { return invoke_; }

 protected:
  ~BindStateBase() = default;  // Only through destroy_.

 private:
  mutable std::atomic<int> ref_count_{0};
  InvokeFuncStorage invoke_;
  DestroyFunc destroy_;
  IsCancelledFunc is_cancelled_;
};

class CallbackBaseCopyable;

// Move-only holder of at most one reference to a record.
class BASE_EXPORT CallbackBase {
 public:
  CallbackBase() = default;
  // Adopts a freshly made record (takes the first reference).
  explicit CallbackBase(BindStateBase* state);
  // Shares the record of a copyable callback.
  explicit CallbackBase(const CallbackBaseCopyable& other);
  // Takes the record over from a copyable callback, which becomes null.
  explicit CallbackBase(CallbackBaseCopyable&& other);
  CallbackBase(CallbackBase&& other) noexcept;
  CallbackBase& operator=(CallbackBase&& other) noexcept;
  CallbackBase(const CallbackBase&) = delete;
  CallbackBase& operator=(const CallbackBase&) = delete;
  ~CallbackBase();

  bool is_null() const { return state_ == nullptr; }
  // True for a null callback too: there is nothing to run.
  bool IsCancelled() const;
  // Drops the record; the callback becomes null.
  void Reset();

 protected:
  BindStateBase* bind_state() const { return state_; }
  BindStateBase::InvokeFuncStorage polymorphic_invoke() const {
    return state_->invoke();
  }
  void CopyFrom(const CallbackBase& other);

 private:
  BindStateBase* state_ = nullptr;
};

// A CallbackBase whose copies share its record.
class BASE_EXPORT CallbackBaseCopyable : public CallbackBase {
 public:
  CallbackBaseCopyable() = default;
  explicit CallbackBaseCopyable(BindStateBase* state) : CallbackBase(state) {}
  CallbackBaseCopyable(const CallbackBaseCopyable& other);
  CallbackBaseCopyable& operator=(const CallbackBaseCopyable& other);
  CallbackBaseCopyable(CallbackBaseCopyable&& other) noexcept = default;
  CallbackBaseCopyable& operator=(CallbackBaseCopyable&& other) noexcept =
      default;
  ~CallbackBaseCopyable() = default;
};

}  // namespace internal
}  // namespace base

#endif  // TOLVANE_HOST_BASE_INTERNAL_CALLBACK_INTERNAL_H_
