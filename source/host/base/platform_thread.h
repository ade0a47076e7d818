// A plain joinable OS thread with a small fixed stack reserve.
//
// Every thread the library starts runs on one of these, so that a package
// with many archives costs address space in proportion to what its threads
// really use: 256 KiB of reserve each by default, on every platform, where
// the OS default would be 8 MiB (Linux) or 1 MiB (Windows).
//
//   base::PlatformThread helper;
//   if (!helper.Create([&] { HashFiles(); })) return Failure();
//   ...
//   helper.Join();  // Or let the destructor join it.
//
// One owner calls Create, Join and Detach; the object is not safe to use from
// two threads at once. Destroying (or assigning over) a PlatformThread that
// is still joinable joins it first.
#ifndef TOLVANE_HOST_BASE_PLATFORM_THREAD_H_
#define TOLVANE_HOST_BASE_PLATFORM_THREAD_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/base_export.h"

namespace base {

class BASE_EXPORT PlatformThread {
 public:
  // The stack reserve a thread gets unless its creator asks otherwise.
  static constexpr std::size_t kDefaultStackSize = std::size_t{256} * 1024;

  PlatformThread();
  ~PlatformThread();  // Joins a thread still joinable.
  PlatformThread(PlatformThread&& other) noexcept;
  PlatformThread& operator=(PlatformThread&& other) noexcept;
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;

  // Runs `body` on a new OS thread with a stack reserve of `stack_size`
  // bytes. False, running nothing, when this object already holds a
  // joinable thread, `body` is empty, the OS refused a thread or memory
  // ran out. Never throws.
  bool Create(std::function<void()> body,
              std::size_t stack_size = kDefaultStackSize);
  // Waits until the thread has ended and releases it. Harmless when not
  // joinable. Called on the thread itself, which cannot wait for itself, it
  // detaches instead.
  void Join();
  // Releases the thread without waiting; it runs to its end on its own.
  void Detach();
  // Names the thread held (truncated to what the OS allows), from the
  // owner's thread, so that the name is there whether or not the thread has
  // run yet. Best effort; nothing when not joinable.
  void SetName(const std::string& name);

  // True from a successful Create until Join or Detach.
  bool IsJoinable() const { return handle_ != nullptr; }
  // True when called on the thread this object holds.
  bool IsCurrent() const;

 private:
  struct Handle;  // The OS's handle of the thread, per platform.
  // Deletes the record of a handle (not the thread); where Handle is whole.
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;

  // The platform halves. Start runs `*body` on a new thread, which takes it
  // over, and returns its handle; null, leaving `body` to the caller, when
  // the OS refused a thread.
  static HandlePtr Start(std::function<void()>* body, std::size_t stack_size);
  // Waits until the held thread has ended, then lets go of its handle.
  void WaitAndRelease();
  // Lets go of the held thread's handle without waiting.
  void Release();

  HandlePtr handle_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_PLATFORM_THREAD_H_
