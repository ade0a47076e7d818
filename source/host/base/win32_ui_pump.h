// Delivers the host UI loop's tasks through an ordinary Win32 message pump.
//
// A host whose UI thread runs GetMessage/DispatchMessage, rather than
// base::GetUIMessageLoop()->Run(), attaches the UI loop to that pump once,
// on that thread:
//
//   auto pump = base::Win32UIPump::Attach();
//   while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
//   pump.reset();  // on the same thread, before it ends
//
// Attach creates a message-only window owned by the calling thread. From
// then on, posting to the UI loop from any thread posts one wake-up message
// to that window while none is pending, and the window runs the tasks queued
// (MessageLoop::RunQueuedTasks) when the pump dispatches it; tasks they post
// come with the next wake-up message. Tasks wait in the loop's own queue, so
// any number may be outstanding: a thread's Win32 queue takes at most 10,000
// posted messages.
//
// The pump is one way to run the UI loop from a Win32 message loop; the
// other is the host's own wake-up hook (MessageLoop::SetWakeUpHook) calling
// PostThreadMessage or setting an event, and RunQueuedTasks on the message.
// A host picks one. The pump does not take the hook's slot: a hook the host
// sets is called as well, and Attach leaves it in place.
//
// At most one pump is attached at a time. Destroying it (on its thread)
// detaches the loop, waiting for a wake-up being posted on another thread;
// tasks still queued stay queued for a later Run, RunQueuedTasks or pump.
// Windows only; every call exists on Windows 2000 and later.
#ifndef TOLVANE_HOST_BASE_WIN32_UI_PUMP_H_
#define TOLVANE_HOST_BASE_WIN32_UI_PUMP_H_

#include <memory>

#include "base/base_export.h"

namespace base {
namespace internal {
class Win32WakeUp;
}

class BASE_EXPORT Win32UIPump {
 public:
  // Binds the UI loop to the calling thread's message pump. Null if the
  // window cannot be created.
  static std::unique_ptr<Win32UIPump> Attach();
  ~Win32UIPump();
  Win32UIPump(const Win32UIPump&) = delete;
  Win32UIPump& operator=(const Win32UIPump&) = delete;

 private:
  explicit Win32UIPump(std::unique_ptr<internal::Win32WakeUp> wake_up);

  // Attached to the UI loop, which signals it from any thread until the
  // destructor detaches it.
  std::unique_ptr<internal::Win32WakeUp> wake_up_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_WIN32_UI_PUMP_H_
