#include "base/ui_message_loop.h"

namespace base {

MessageLoop* GetUIMessageLoop() {
  // Leaked on purpose: see the header.
  static MessageLoop* const loop = new MessageLoop();
  return loop;
}

}  // namespace base
