// The platform-independent half of base::PlatformThread;
// platform_thread_posix.cc and platform_thread_win.cc hold the rest.
#include "base/platform_thread.h"

#include <new>
#include <utility>

namespace base {

PlatformThread::PlatformThread() = default;

PlatformThread::~PlatformThread() { Join(); }

PlatformThread::PlatformThread(PlatformThread&& other) noexcept = default;

PlatformThread& PlatformThread::operator=(PlatformThread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

bool PlatformThread::Create(std::function<void()> body,
                            std::size_t stack_size) {
  if (IsJoinable() || !body) return false;
  // Out of memory is one more way of being refused a thread: callers fall
  // back on false, and one that throws could leave its helpers unstopped.
  std::unique_ptr<std::function<void()>> owned_body(
      new (std::nothrow) std::function<void()>(std::move(body)));
  if (!owned_body) return false;
  HandlePtr handle = Start(owned_body.get(), stack_size);
  if (!handle) return false;
  (void)owned_body.release();  // Now the new thread's.
  handle_ = std::move(handle);
  return true;
}

void PlatformThread::Join() {
  if (!IsJoinable()) return;
  if (IsCurrent()) {
    Detach();
    return;
  }
  WaitAndRelease();
  handle_.reset();
}

void PlatformThread::Detach() {
  if (!IsJoinable()) return;
  Release();
  handle_.reset();
}

}  // namespace base
