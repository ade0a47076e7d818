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
    in_flight_.fetch_add(1);
    const std::uint64_t one = 1;
    ssize_t written;
    do {
      written = ::write(fd_, &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
    written_.store(true);
    in_flight_.fetch_sub(1);
  }

  // Reads only when a write may be unread: one finished since the last
  // Clear (the mark) or one is under way. A loop that runs often (Run) then
  // makes no system call per take, and a poster stalled between its write
  // and its mark cannot leave the descriptor readable while the host spins
  // on it.
  void Clear() override {
    const bool marked = written_.exchange(false);
    if (!marked && in_flight_.load() == 0) return;
    std::uint64_t count;
    while (::read(fd_, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
  }

 private:
  const int fd_;
  // Set after each write, taken by Clear.
  std::atomic<bool> written_{false};
  // Signals between their first step and their mark.
  std::atomic<int> in_flight_{0};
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
