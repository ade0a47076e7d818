// OnceCallback and RepeatingCallback: type-safe, possibly-null functions with
// bound arguments, made with base::BindOnce and base::BindRepeating (bind.h).
//
//   base::RepeatingCallback<void(int)> print =
//       base::BindRepeating([](const char* tag, int v) { ... }, "value");
//   print.Run(4);              // May run any number of times.
//   auto copy = print;         // Shares the bound state.
//
//   base::OnceClosure task = base::BindOnce(&Done, std::move(buffer));
//   std::move(task).Run();     // Runs once; `task` is null afterwards.
//
// A default-constructed callback is null. Running a null or cancelled
// callback does nothing (and returns a value-initialised result), so callers
// that must not run one test it first with is_null().
#ifndef TOLVANE_HOST_BASE_CALLBACK_H_
#define TOLVANE_HOST_BASE_CALLBACK_H_

#include <cstddef>
#include <utility>

#include "base/internal/callback_internal.h"

namespace base {

template <typename Signature>
class OnceCallback;
template <typename Signature>
class RepeatingCallback;

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> : public internal::CallbackBaseCopyable {
 public:
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*, Args&&...);

  RepeatingCallback() = default;
  RepeatingCallback(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  explicit RepeatingCallback(internal::BindStateBase* state)
      : CallbackBaseCopyable(state) {}

  // Runs the callback; it stays usable.
  R Run(Args... args) const {
    if (is_null()) return R();
    auto invoke = reinterpret_cast<PolymorphicInvoke>(polymorphic_invoke());
    return invoke(bind_state(), std::forward<Args>(args)...);
  }

  explicit operator bool() const { return !is_null(); }
};

template <typename R, typename... Args>
class OnceCallback<R(Args...)> : public internal::CallbackBase {
 public:
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*, Args&&...);

  OnceCallback() = default;
  OnceCallback(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  explicit OnceCallback(internal::BindStateBase* state) : CallbackBase(state) {}
  // A repeating callback may stand where a once-callback is expected.
  OnceCallback(RepeatingCallback<R(Args...)> other)  // NOLINT
      : CallbackBase(std::move(other)) {}

  // Runs the callback and releases it: `*this` is null afterwards, even if
  // the call destroys the object that held the callback.
  R Run(Args... args) && {
    OnceCallback self = std::move(*this);
    if (self.is_null()) return R();
    auto invoke = reinterpret_cast<PolymorphicInvoke>(self.polymorphic_invoke());
    return invoke(self.bind_state(), std::forward<Args>(args)...);
  }

  explicit operator bool() const { return !is_null(); }
};

using OnceClosure = OnceCallback<void()>;
using RepeatingClosure = RepeatingCallback<void()>;

}  // namespace base

#endif  // TOLVANE_HOST_BASE_CALLBACK_H_
