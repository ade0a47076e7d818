// An allocator for containers of plain bytes and values that leaves new
// elements uninitialised where the standard one would zero them, so that
// memory a container is sized to before it is filled is first written once,
// by whoever fills it (fresh memory costs most when it is first written).
// Elements made with a value are made as usual.
#ifndef TOLVANE_SOURCE_TAR_UNINITIALIZED_ALLOCATOR_H_
#define TOLVANE_SOURCE_TAR_UNINITIALIZED_ALLOCATOR_H_

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tolvane {

template <typename T>
class UninitializedAllocator {
 public:
  using value_type = T;

  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}  // NOLINT

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

  // Default-initialises: nothing is written for a plain value.
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) {
    return true;
  }
  friend bool operator!=(const UninitializedAllocator&, const UninitializedAllocator&) {
    return false;
  }
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_UNINITIALIZED_ALLOCATOR_H_
