// tolvane_loop_wake_up_fd on Linux: the UI loop's eventfd.
#include "base/ui_message_loop.h"
#include "tolvane/tolvane_c.h"

extern "C" TOLVANE_C_API int TOLVANE_C_CALL tolvane_loop_wake_up_fd(void) {
  return base::GetUIMessageLoopWakeUpFd();
}
