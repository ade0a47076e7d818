// base::BindOnce and base::BindRepeating: make a callback from a function,
// a member function or a lambda, and leading arguments bound now.
//
//   auto cb = base::BindRepeating(&Sum, 2);           // RepeatingCallback<int(int)>
//   cb.Run(3);                                         // 5
//   auto task = base::BindOnce(&Loader::Read, weak_loader, name);
//
// Bound arguments are stored by value (decayed). A once-callback moves them
// into the call; a repeating callback passes them as const lvalues, so a
// function that takes a bound argument by value receives a copy each run.
//
// A member function bound to a base::WeakPtr as its receiver is cancelled
// once the pointer is invalid: running it does nothing (it must return void)
// and IsCancelled() is true. Any other receiver (raw pointer) is the
// caller's to keep alive.
#ifndef TOLVANE_HOST_BASE_BIND_H_
#define TOLVANE_HOST_BASE_BIND_H_

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/callback.h"
#include "base/weak_ptr.h"

namespace base {
namespace internal {

template <typename... Ts>
struct TypeList {};

// The run type of a functor, with the receiver of a member function as the
// first argument.
template <typename F, typename = void>
struct FunctorTraits;

template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> {
  using RunType = R(Args...);
  static constexpr bool kIsMethod = false;
};

template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...)> {
  using RunType = R(C*, Args...);
  static constexpr bool kIsMethod = true;
};

template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...) const> {
  using RunType = R(const C*, Args...);
  static constexpr bool kIsMethod = true;
};

template <typename Method>
struct CallOperatorTraits;
template <typename R, typename C, typename... Args>
struct CallOperatorTraits<R (C::*)(Args...)> {
  using RunType = R(Args...);
};
template <typename R, typename C, typename... Args>
struct CallOperatorTraits<R (C::*)(Args...) const> {
  using RunType = R(Args...);
};

// Lambdas and other objects with one operator().
template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>> {
  using RunType = typename CallOperatorTraits<decltype(&F::operator())>::RunType;
  static constexpr bool kIsMethod = false;
};

// Drops the first N argument types of a run type.
template <std::size_t N, typename RunType, typename Enable = void>
struct DropArgs;
template <typename R, typename... Args>
struct DropArgs<0, R(Args...)> {
  using Type = R(Args...);
};
template <std::size_t N, typename R, typename First, typename... Rest>
struct DropArgs<N, R(First, Rest...), std::enable_if_t<(N > 0)>> {
  using Type = typename DropArgs<N - 1, R(Rest...)>::Type;
};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

template <bool kIsMethod, typename... BoundArgs>
struct IsWeakCall : std::false_type {};
template <typename First, typename... Rest>
struct IsWeakCall<true, First, Rest...> : IsWeakPtr<First> {};

template <typename Functor, typename... BoundArgs>
class BindState final : public BindStateBase {
 public:
  static constexpr bool kIsWeakCall =
      IsWeakCall<FunctorTraits<Functor>::kIsMethod, BoundArgs...>::value;

  template <typename F, typename... Args>
  BindState(InvokeFuncStorage invoke_func, F&& functor, Args&&... args)
      : BindStateBase(invoke_func, &Destroy, &IsCancelled),
        functor_(std::forward<F>(functor)),
        bound_args_(std::forward<Args>(args)...) {}

  Functor functor_;
  std::tuple<BoundArgs...> bound_args_;

 private:
  ~BindState() = default;

  static void Destroy(const BindStateBase* self) {
    delete static_cast<const BindState*>(self);
  }

  static bool IsCancelled(const BindStateBase* self) {
    if constexpr (kIsWeakCall) {
      return !std::get<0>(static_cast<const BindState*>(self)->bound_args_);
    } else {
      return false;
    }
  }
};

template <typename State, typename Functor, typename BoundTuple,
          std::size_t... I, typename... Unbound>
decltype(auto) InvokeBound(Functor&& functor, BoundTuple&& bound,
                           std::index_sequence<I...>, Unbound&&... unbound) {
  if constexpr (State::kIsWeakCall) {
    auto* receiver = std::get<0>(bound).get();
    if (receiver == nullptr) return;
    std::invoke(std::forward<Functor>(functor), receiver,
                std::get<I + 1>(std::forward<BoundTuple>(bound))...,
                std::forward<Unbound>(unbound)...);
  } else {
    return std::invoke(std::forward<Functor>(functor),
                       std::get<I>(std::forward<BoundTuple>(bound))...,
                       std::forward<Unbound>(unbound)...);
  }
}

template <typename State, typename UnboundRunType>
struct Invoker;

template <typename State, typename R, typename... Unbound>
struct Invoker<State, R(Unbound...)> {
  static constexpr std::size_t kBoundCount =
      std::tuple_size<decltype(State::bound_args_)>::value;
  static constexpr std::size_t kForwarded =
      State::kIsWeakCall ? kBoundCount - 1 : kBoundCount;

  static R RunOnce(BindStateBase* base, Unbound&&... unbound) {
    auto* state = static_cast<State*>(base);
    return InvokeBound<State>(std::move(state->functor_),
                              std::move(state->bound_args_),
                              std::make_index_sequence<kForwarded>(),
                              std::forward<Unbound>(unbound)...);
  }

  static R Run(BindStateBase* base, Unbound&&... unbound) {
    const auto* state = static_cast<const State*>(base);
    return InvokeBound<State>(state->functor_, state->bound_args_,
                              std::make_index_sequence<kForwarded>(),
                              std::forward<Unbound>(unbound)...);
  }
};

template <typename Signature>
struct ResultOf;
template <typename R, typename... Args>
struct ResultOf<R(Args...)> {
  using Type = R;
};

// Makes the bound record for a functor and its leading arguments.
template <bool kOnce, typename F, typename... Args>
struct CallbackMaker {
  using Functor = std::decay_t<F>;
  using State = BindState<Functor, std::decay_t<Args>...>;
  using RunType = typename FunctorTraits<Functor>::RunType;
  using UnboundRunType = typename DropArgs<sizeof...(Args), RunType>::Type;
  using StateInvoker = Invoker<State, UnboundRunType>;
  static_assert(!State::kIsWeakCall ||
                    std::is_void_v<typename ResultOf<UnboundRunType>::Type>,
                "a callback bound to a WeakPtr must return void");

  // Only the invoker of the kind asked for is instantiated, so that
  // move-only bound arguments work with once-callbacks.
  static BindStateBase::InvokeFuncStorage InvokeFunc() {
    // The branches name different invokers; they only look alike.
    if constexpr (kOnce) {  // NOLINT(bugprone-branch-clone)
      return reinterpret_cast<BindStateBase::InvokeFuncStorage>(
          &StateInvoker::RunOnce);
    } else {
      return reinterpret_cast<BindStateBase::InvokeFuncStorage>(
          &StateInvoker::Run);
    }
  }

  static BindStateBase* Make(F&& functor, Args&&... args) {
    return new State(InvokeFunc(), std::forward<F>(functor),
                     std::forward<Args>(args)...);
  }
};

}  // namespace internal

// A callback that runs once, with `args` bound in front of its own arguments.
template <typename F, typename... Args>
OnceCallback<typename internal::CallbackMaker<true, F, Args...>::UnboundRunType>
BindOnce(F&& functor, Args&&... args) {
  using Maker = internal::CallbackMaker<true, F, Args...>;
  return OnceCallback<typename Maker::UnboundRunType>(
      Maker::Make(std::forward<F>(functor), std::forward<Args>(args)...));
}

// A callback that may run many times, with `args` bound in front.
template <typename F, typename... Args>
RepeatingCallback<
    typename internal::CallbackMaker<false, F, Args...>::UnboundRunType>
BindRepeating(F&& functor, Args&&... args) {
  using Maker = internal::CallbackMaker<false, F, Args...>;
  return RepeatingCallback<typename Maker::UnboundRunType>(
      Maker::Make(std::forward<F>(functor), std::forward<Args>(args)...));
}

}  // namespace base

#endif  // TOLVANE_HOST_BASE_BIND_H_
