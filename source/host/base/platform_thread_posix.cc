#include <limits.h>
#include <pthread.h>

#include <new>
#include <string>

#include "base/platform_thread.h"

namespace base {

struct PlatformThread::Handle {
  pthread_t id;
};

namespace {

void* ThreadStart(void* argument) {
  // The thread owns its body from here on.
  std::unique_ptr<std::function<void()>> body(
      static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

}  // namespace

void PlatformThread::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

PlatformThread::HandlePtr PlatformThread::Start(std::function<void()>* body,
                                                std::size_t stack_size) {
  // The C library's own floor; glibc may compute it at run time.
  const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  if (stack_size < minimum) stack_size = minimum;
  HandlePtr handle(new (std::nothrow) Handle());
  if (!handle) return nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  const bool created =
      pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
      pthread_create(&handle->id, &attributes, &ThreadStart, body) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return nullptr;
  return handle;
}

void PlatformThread::WaitAndRelease() { pthread_join(handle_->id, nullptr); }

void PlatformThread::Release() { pthread_detach(handle_->id); }

void PlatformThread::SetName(const std::string& name) {
  if (!IsJoinable()) return;
  // Linux keeps at most 15 bytes and a terminator.
  pthread_setname_np(handle_->id, name.substr(0, 15).c_str());
}

bool PlatformThread::IsCurrent() const {
  return IsJoinable() && pthread_equal(handle_->id, pthread_self()) != 0;
}

}  // namespace base
