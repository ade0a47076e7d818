#include "base/platform_thread.h"

#include <limits.h>
#include <pthread.h>

#include <string>
#include <utility>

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

bool PlatformThread::Create(std::function<void()> body, std::size_t stack_size) {
  if (IsJoinable() || !body) return false;
  // The C library's own floor; glibc may compute it at run time.
  const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  if (stack_size < minimum) stack_size = minimum;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  auto handle = std::make_unique<Handle>();
  auto owned_body = std::make_unique<std::function<void()>>(std::move(body));
  bool created = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                 pthread_create(&handle->id, &attributes, &ThreadStart,
                                owned_body.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return false;
  owned_body.release();  // Now the new thread's.
  handle_ = std::move(handle);
  return true;
}

void PlatformThread::Join() {
  if (!IsJoinable()) return;
  if (IsCurrent()) {
    Detach();
    return;
  }
  pthread_join(handle_->id, nullptr);
  handle_.reset();
}

void PlatformThread::Detach() {
  if (!IsJoinable()) return;
  pthread_detach(handle_->id);
  handle_.reset();
}

void PlatformThread::SetName(const std::string& name) {
  if (!IsJoinable()) return;
  // Linux keeps at most 15 bytes and a terminator.
  pthread_setname_np(handle_->id, name.substr(0, 15).c_str());
}

bool PlatformThread::IsCurrent() const {
  return IsJoinable() && pthread_equal(handle_->id, pthread_self()) != 0;
}

}  // namespace base
