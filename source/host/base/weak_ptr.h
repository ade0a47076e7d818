// Weak references: pointers that know when their object has gone.
//
// An object that posts work to other threads owns a WeakPtrFactory<T>,
// declared as its last member so that it is destroyed first. Work posted
// elsewhere holds a WeakPtr<T> taken from it instead of an owning pointer.
// When the factory is destroyed every WeakPtr taken from it becomes invalid,
// on every thread at once; the thread that runs the work tests the pointer
// just before using it.
//
//   class Loader {
//    public:
//     void Post() {
//       runner->PostTask(BASE_FROM_HERE,
//                        base::BindOnce(&Loader::OnDone, weak_factory_.GetWeakPtr()));
//     }
//    private:
//     void OnDone();
//     base::WeakPtrFactory<Loader> weak_factory_{this};  // last member
//   };
//
// A callback bound to a member function through a WeakPtr does nothing once
// the pointer is invalid and reports itself cancelled (see bind.h).
//
// Validity is an atomic flag, so a pointer may be tested on any thread while
// the factory goes away on another. A valid test does not keep the object
// alive: code reached through a weak pointer on a thread other than the
// owner's must not touch state that the owner's destruction frees.
#ifndef TOLVANE_HOST_BASE_WEAK_PTR_H_
#define TOLVANE_HOST_BASE_WEAK_PTR_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "base/base_export.h"

namespace base {
namespace internal {

// The validity of one WeakReferenceOwner's references, shared with them.
class BASE_EXPORT WeakReference {
 public:
  class Flag {
   public:
    Flag() = default;
    void Invalidate() { valid_.store(false, std::memory_order_release); }
    bool IsValid() const { return valid_.load(std::memory_order_acquire); }

   private:
    std::atomic<bool> valid_{true};
  };

  WeakReference();  // Never valid.
  explicit WeakReference(std::shared_ptr<const Flag> flag);
  ~WeakReference();
  WeakReference(const WeakReference&);
  WeakReference& operator=(const WeakReference&);
  WeakReference(WeakReference&&) noexcept;
  WeakReference& operator=(WeakReference&&) noexcept;

  // True until the owner that gave this reference is destroyed.
  bool is_valid() const;

 private:
  std::shared_ptr<const Flag> flag_;
};

// Hands out references that stay valid until it is destroyed.
class BASE_EXPORT WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  ~WeakReferenceOwner();  // Invalidates every reference it gave.
  WeakReferenceOwner(const WeakReferenceOwner&) = delete;
  WeakReferenceOwner& operator=(const WeakReferenceOwner&) = delete;

  WeakReference GetRef() const;

 private:
  std::shared_ptr<WeakReference::Flag> flag_;
};

// A weak reference paired with an untyped address.
class BASE_EXPORT WeakPtrBase {
 public:
  WeakPtrBase();
  WeakPtrBase(WeakReference ref, void* ptr);
  ~WeakPtrBase();
  WeakPtrBase(const WeakPtrBase&);
  WeakPtrBase& operator=(const WeakPtrBase&);
  WeakPtrBase(WeakPtrBase&&) noexcept;
  WeakPtrBase& operator=(WeakPtrBase&&) noexcept;

  // The address while the reference is valid, else null.
  void* get() const { return ref_.is_valid() ? ptr_ : nullptr; }

 private:
  WeakReference ref_;
  void* ptr_ = nullptr;
};

// Owner-bound source of WeakPtrBase; WeakPtrFactory<T> adds the type.
class BASE_EXPORT WeakPtrFactoryBase {
 public:
  explicit WeakPtrFactoryBase(void* owner);
  ~WeakPtrFactoryBase();
  WeakPtrFactoryBase(const WeakPtrFactoryBase&) = delete;
  WeakPtrFactoryBase& operator=(const WeakPtrFactoryBase&) = delete;

 protected:
  WeakPtrBase GetWeakPtrBase() const;

 private:
  WeakReferenceOwner owner_;
  void* ptr_;
};

}  // namespace internal

// A typed weak pointer; null once its factory has gone.
template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  explicit WeakPtr(internal::WeakPtrBase base) : base_(std::move(base)) {}

  T* get() const { return static_cast<T*>(base_.get()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  internal::WeakPtrBase base_;
};

template <typename T>
class WeakPtrFactory : public internal::WeakPtrFactoryBase {
 public:
  explicit WeakPtrFactory(T* owner) : WeakPtrFactoryBase(owner) {}

  WeakPtr<T> GetWeakPtr() const { return WeakPtr<T>(GetWeakPtrBase()); }
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_WEAK_PTR_H_
