#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/ui_message_loop.h"

namespace base {
namespace {

// Makes an eventfd readable while the UI loop has work.
class EventFdSignal final : public MessageLoop::WakeUpSignal {
 public:
  explicit EventFdSignal(int fd) : fd_(fd) {}

  void Signal() override {
    const std::uint64_t one = 1;
    ssize_t written;
    do {
      written = ::write(fd_, &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
    // Marked after the write, so that a Clear that misses this mark finds
    // it next time: a readable descriptor always has its mark, and a host
    // woken for it drains it on its next run.
    written_.store(true, std::memory_order_release);
  }

  // A read only when a write may be unread: a loop that runs often (Run)
  // makes no system call per take.
  void Clear() override {
    if (!written_.exchange(false, std::memory_order_acq_rel)) return;
    std::uint64_t count;
    while (::read(fd_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
  }

 private:
  const int fd_;
  std::atomic<bool> written_{false};
};

int AttachWakeUpFd() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return -1;
  // Leaked with the loop it serves (see the header): both last as long as
  // the process.
  auto* signal = new EventFdSignal(fd);
  if (!GetUIMessageLoop()->AddWakeUpSignal(signal)) {
    delete signal;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int GetUIMessageLoopWakeUpFd() {
  static const int fd = AttachWakeUpFd();
  return fd;
}

}  // namespace base
