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
//
// A generic lambda (auto parameters) or an object with several operator()s
// has no signature of its own: binding it gives a value that becomes a
// callback only where a OnceCallback or RepeatingCallback of a known
// signature is expected, e.g. a parameter of type tolvane::LoadCallback:
//
//   package->Load(base::BindRepeating([](auto result) { ... }));
//
// A functor of the wrong shape fails to compile with a static_assert that
// says so; the instantiation notes under it name the expected signature.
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
// first argument. Empty for a functor whose signature cannot be told.
template <typename F, typename = void>
struct FunctorTraits {};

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

template <typename F, typename = void>
struct HasRunType : std::false_type {};
template <typename F>
struct HasRunType<F, std::void_t<typename FunctorTraits<F>::RunType>>
    : std::true_type {};

template <typename RunType>
struct Arity;
template <typename R, typename... Args>
struct Arity<R(Args...)> : std::integral_constant<std::size_t, sizeof...(Args)> {};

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
      IsWeakCall<std::is_member_function_pointer_v<Functor>,
                 BoundArgs...>::value;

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

  // The casts drop the result of a functor whose signature came from the
  // callback type (a generic lambda) where that callback returns void.
  static R RunOnce(BindStateBase* base, Unbound&&... unbound) {
    auto* state = static_cast<State*>(base);
    return static_cast<R>(InvokeBound<State>(
        std::move(state->functor_), std::move(state->bound_args_),
        std::make_index_sequence<kForwarded>(),
        std::forward<Unbound>(unbound)...));
  }

  static R Run(BindStateBase* base, Unbound&&... unbound) {
    const auto* state = static_cast<const State*>(base);
    return static_cast<R>(InvokeBound<State>(
        state->functor_, state->bound_args_,
        std::make_index_sequence<kForwarded>(),
        std::forward<Unbound>(unbound)...));
  }
};

// How the invoker passes a bound argument: moved out of a once-callback,
// as a const lvalue from a repeating one.
template <bool kOnce, typename T>
using BoundArgRef = std::conditional_t<kOnce, T&&, const T&>;

template <typename RunType>
struct ParamsOf;
template <typename R, typename... Args>
struct ParamsOf<R(Args...)> {
  using Type = std::tuple<Args...>;
};

// True when each bound argument after the first kSkip converts to the
// parameter it stands for.
template <bool kOnce, typename Params, typename Bound, std::size_t kSkip,
          std::size_t... I>
constexpr bool BoundArgsFit(std::index_sequence<I...> /*unused*/) {
  return (std::is_convertible_v<
              BoundArgRef<kOnce, std::tuple_element_t<I + kSkip, Bound>>,
              std::tuple_element_t<I + kSkip, Params>> &&
          ...);
}

template <typename F>
constexpr bool kIsBindable =
    std::is_class_v<F> || std::is_member_function_pointer_v<F> ||
    (std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);

template <typename Signature>
struct ResultOf;
template <typename R, typename... Args>
struct ResultOf<R(Args...)> {
  using Type = R;
};

// The invoker of the kind asked for; only that one is instantiated, so that
// move-only bound arguments work with once-callbacks.
template <bool kOnce, typename State, typename UnboundRunType>
BindStateBase::InvokeFuncStorage InvokeFuncFor() {
  using StateInvoker = Invoker<State, UnboundRunType>;
  // The branches name different invokers; they only look alike.
  if constexpr (kOnce) {  // NOLINT(bugprone-branch-clone)
    return reinterpret_cast<BindStateBase::InvokeFuncStorage>(
        &StateInvoker::RunOnce);
  } else {
    return reinterpret_cast<BindStateBase::InvokeFuncStorage>(
        &StateInvoker::Run);
  }
}

// Makes the bound record for a functor whose run type is known, and its
// leading arguments.
template <bool kOnce, typename F, typename... Args>
struct CallbackMaker {
  using Functor = std::decay_t<F>;
  using State = BindState<Functor, std::decay_t<Args>...>;
  using RunType = typename FunctorTraits<Functor>::RunType;
  static constexpr std::size_t kArity = Arity<RunType>::value;
  static_assert(sizeof...(Args) <= kArity,
                "base::Bind: more arguments are bound than the function takes "
                "(its signature is RunType in the compiler's notes)");
  static constexpr std::size_t kBound =
      sizeof...(Args) <= kArity ? sizeof...(Args) : kArity;
  // The receiver of a member function may be a pointer of any kind.
  static constexpr std::size_t kSkip =
      std::is_member_function_pointer_v<Functor> && kBound > 0 ? 1 : 0;
  static_assert(
      sizeof...(Args) > kArity ||
          BoundArgsFit<kOnce, typename ParamsOf<RunType>::Type,
                       std::tuple<std::decay_t<Args>...>, kSkip>(
              std::make_index_sequence<kBound - kSkip>()),
      "base::Bind: a bound argument does not convert to the parameter it "
      "stands for (see RunType in the compiler's notes; a repeating callback "
      "passes bound arguments as const lvalues, a once-callback moves them)");
  using UnboundRunType = typename DropArgs<kBound, RunType>::Type;
  static_assert(!State::kIsWeakCall ||
                    std::is_void_v<typename ResultOf<UnboundRunType>::Type>,
                "a callback bound to a WeakPtr must return void");

  using Type = std::conditional_t<kOnce, OnceCallback<UnboundRunType>,
                                  RepeatingCallback<UnboundRunType>>;

  static Type Make(F&& functor, Args&&... args) {
    return Type(new State(InvokeFuncFor<kOnce, State, UnboundRunType>(),
                          std::forward<F>(functor),
                          std::forward<Args>(args)...));
  }
};

template <bool kOnce, typename Functor, typename... BoundArgs>
class DeferredBind;

// Stops the build when a functor bound without a known signature cannot be
// called as ExpectedSignature with its bound arguments in front.
template <typename ExpectedSignature, bool kOnce, typename Functor,
          typename... BoundArgs>
struct CheckCallableAs;
template <typename R, typename... Args, bool kOnce, typename Functor,
          typename... BoundArgs>
struct CheckCallableAs<R(Args...), kOnce, Functor, BoundArgs...> {
  static_assert(
      std::is_invocable_r_v<R, BoundArgRef<kOnce, Functor>,
                            BoundArgRef<kOnce, BoundArgs>..., Args&&...>,
      "base::Bind: the functor cannot be called with its bound arguments "
      "followed by the parameters of the callback it is converted to "
      "(ExpectedSignature in the compiler's notes)");
  static constexpr bool kValue = true;
};

template <typename... Ts>
constexpr bool kAlwaysFalse = false;

// What BindOnce/BindRepeating give for a functor whose signature cannot be
// told (a generic lambda): the functor and its bound arguments, which become
// a callback when converted to one of a known signature.
template <bool kOnce, typename Functor, typename... BoundArgs>
class DeferredBind {
 public:
  template <typename F, typename... Args>
  explicit DeferredBind(F&& functor, Args&&... args)
      : functor_(std::forward<F>(functor)),
        bound_args_(std::forward<Args>(args)...) {}

  template <typename R, typename... Args>
  operator OnceCallback<R(Args...)>() && {  // NOLINT(google-explicit-constructor)
    return OnceCallback<R(Args...)>(Make<true, R(Args...)>());
  }

  template <typename R, typename... Args>
  operator RepeatingCallback<R(Args...)>() && {  // NOLINT(google-explicit-constructor)
    static_assert(!kOnce,
                  "base::BindOnce makes a once-callback; a RepeatingCallback "
                  "is made with base::BindRepeating");
    return RepeatingCallback<R(Args...)>(Make<false, R(Args...)>());
  }

  // Stops the build with the reason: there is no signature to run it with.
  template <typename... Args>
  void Run(Args&&... /*unused*/) const {
    static_assert(kAlwaysFalse<Functor, Args...>,
                  "base::Bind of a generic lambda (or of an object with "
                  "several operator()s) is not a callback until it is "
                  "converted to a base::OnceCallback<R(Args...)> or "
                  "base::RepeatingCallback<R(Args...)>: pass it where one is "
                  "expected, or write the lambda's parameter types out");
  }

 private:
  template <bool kRunOnce, typename Signature>
  BindStateBase* Make() {
    static_assert(
        CheckCallableAs<Signature, kRunOnce, Functor, BoundArgs...>::kValue);
    using State = BindState<Functor, BoundArgs...>;
    return std::apply(
        [this](BoundArgs&... args) {
          return new State(InvokeFuncFor<kRunOnce, State, Signature>(),
                           std::move(functor_), std::move(args)...);
        },
        bound_args_);
  }

  Functor functor_;
  std::tuple<BoundArgs...> bound_args_;
};

template <bool kOnce, typename F, typename... Args>
struct DeferredMaker {
  using Type = DeferredBind<kOnce, std::decay_t<F>, std::decay_t<Args>...>;
  static Type Make(F&& functor, Args&&... args) {
    return Type(std::forward<F>(functor), std::forward<Args>(args)...);
  }
};

// Picks how a functor is bound: with its own signature when it has one.
template <bool kOnce, typename F, typename... Args>
struct BindMaker {
  static_assert(kIsBindable<std::decay_t<F>>,
                "base::Bind: the first argument must be a function, a member "
                "function or a callable object");
  using Type = std::conditional_t<HasRunType<std::decay_t<F>>::value,
                                  CallbackMaker<kOnce, F, Args...>,
                                  DeferredMaker<kOnce, F, Args...>>;
};

}  // namespace internal

// A callback that runs once, with `args` bound in front of its own arguments.
template <typename F, typename... Args>
typename internal::BindMaker<true, F, Args...>::Type::Type BindOnce(
    F&& functor, Args&&... args) {
  using Maker = typename internal::BindMaker<true, F, Args...>::Type;
  return Maker::Make(std::forward<F>(functor), std::forward<Args>(args)...);
}

// A callback that may run many times, with `args` bound in front.
template <typename F, typename... Args>
typename internal::BindMaker<false, F, Args...>::Type::Type BindRepeating(
    F&& functor, Args&&... args) {
  using Maker = typename internal::BindMaker<false, F, Args...>::Type;
  return Maker::Make(std::forward<F>(functor), std::forward<Args>(args)...);
}

}  // namespace base

#endif  // TOLVANE_HOST_BASE_BIND_H_
