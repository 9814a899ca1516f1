// A non-owning reference to a callable, as C++26's std::function_ref: calls the referenced
// object without copying it, so that passing a lambda never allocates (std::function does once
// the captures outgrow its small buffer). Not exported.
//
// Holds a pointer to the callable: the callable must outlive the reference, as a lambda passed
// straight to a call does. Usage:
//   LONG Run(FunctionRef<LONG()> body);
//   Run([&] { return Work(state); });
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace qcompat {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: converts implicitly, as std::function does
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace qcompat
