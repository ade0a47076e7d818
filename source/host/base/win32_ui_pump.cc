#include "base/win32_ui_pump.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "base/ui_message_loop.h"

namespace base {
namespace internal {

// The message-only window and whether a wake-up message is in its queue.
class Win32WakeUp final : public MessageLoop::WakeUpSignal {
 public:
  Win32WakeUp(HWND window, UINT message) : window_(window), message_(message) {}
  Win32WakeUp(const Win32WakeUp&) = delete;
  Win32WakeUp& operator=(const Win32WakeUp&) = delete;

  // Any thread. Posts the wake-up message unless one is already pending.
  void Signal() override {
    if (pending_.exchange(true, std::memory_order_acq_rel)) return;
    // Fails once the window is gone (detached) or the queue is full; the
    // tasks then wait for the next wake-up.
    if (!::PostMessageW(window_, message_, 0, 0))
      pending_.store(false, std::memory_order_release);
  }

  // Pump thread, on the wake-up message. Cleared before the queue is taken,
  // so a task posted while the tasks run posts a fresh wake-up; only the
  // tasks queued now run, so a task that keeps posting still lets the
  // pump's other messages through.
  void Run() {
    pending_.store(false, std::memory_order_release);
    GetUIMessageLoop()->RunQueuedTasks();
  }

  HWND window() const { return window_; }

 private:
  const HWND window_;
  const UINT message_;
  std::atomic<bool> pending_{false};
};

}  // namespace internal

namespace {

constexpr wchar_t kWindowClass[] = L"TolvaneUIPump";

// A message number of its own, so that a wake-up that races with the
// window's destruction means nothing to a window that reuses the handle.
UINT WakeUpMessage() {
  static const UINT message = ::RegisterWindowMessageW(L"TolvaneUIPumpWakeUp");
  return message;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WakeUpMessage() && message != 0) {
    auto* wake_up = reinterpret_cast<internal::Win32WakeUp*>(
        ::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (wake_up != nullptr) wake_up->Run();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// This module, whose window procedure the class names.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WindowProc), &module);
  return module;
}

HWND CreateMessageWindow() {
  const HINSTANCE module = ThisModule();
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = module;
  window_class.lpszClassName = kWindowClass;
  if (::RegisterClassExW(&window_class) == 0 &&
      ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return nullptr;
  return ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           nullptr, module, nullptr);
}

}  // namespace

std::unique_ptr<Win32UIPump> Win32UIPump::Attach() {
  const UINT message = WakeUpMessage();
  if (message == 0) return nullptr;
  HWND window = CreateMessageWindow();
  if (window == nullptr) return nullptr;
  auto wake_up = std::make_unique<internal::Win32WakeUp>(window, message);
  ::SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(wake_up.get()));
  // Signals at once for tasks posted before the pump existed.
  if (!GetUIMessageLoop()->AddWakeUpSignal(wake_up.get())) {
    ::DestroyWindow(window);
    return nullptr;
  }
  return std::unique_ptr<Win32UIPump>(new Win32UIPump(std::move(wake_up)));
}

Win32UIPump::Win32UIPump(std::unique_ptr<internal::Win32WakeUp> wake_up)
    : wake_up_(std::move(wake_up)) {}

Win32UIPump::~Win32UIPump() {
  // Waits for a wake-up in progress on another thread: none touches
  // `wake_up_` or the window after this.
  GetUIMessageLoop()->RemoveWakeUpSignal(wake_up_.get());
  ::SetWindowLongPtrW(wake_up_->window(), GWLP_USERDATA, 0);
  ::DestroyWindow(wake_up_->window());
}

}  // namespace base
