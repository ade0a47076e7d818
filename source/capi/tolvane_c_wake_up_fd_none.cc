// tolvane_loop_wake_up_fd where the UI loop has no descriptor (Windows): -1,
// so that every build exports the same functions.
#include "tolvane/tolvane_c.h"

extern "C" TOLVANE_C_API int TOLVANE_C_CALL tolvane_loop_wake_up_fd(void) {
  return -1;
}
