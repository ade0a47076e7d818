// The exported UI message loop functions of the C interface, over the loop
// that tolvane_base shares between the host and both libraries. The wake-up
// descriptor is in tolvane_c_wake_up_fd_*.cc, one file per platform.
#include <chrono>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "capi/c_manager.h"
#include "tolvane/tolvane_c.h"

namespace tolvane::capi {
namespace {

void RunWakeUp(tolvane_wake_up_callback callback, void* context) {
  callback(context);
}

}  // namespace
}  // namespace tolvane::capi

extern "C" {

// The replies this library posts catch everything themselves; these catch
// what another module's task might throw, which a C caller cannot take.
TOLVANE_C_API void TOLVANE_C_CALL tolvane_loop_run(void) {
  try {
    base::GetUIMessageLoop()->Run();
  } catch (...) {
  }
}

TOLVANE_C_API int TOLVANE_C_CALL tolvane_loop_run_for(uint32_t milliseconds) {
  try {
    return base::GetUIMessageLoop()->RunFor(
               std::chrono::milliseconds(milliseconds))
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API void TOLVANE_C_CALL tolvane_loop_quit(void) {
  base::GetUIMessageLoop()->Quit();
}

TOLVANE_C_API size_t TOLVANE_C_CALL tolvane_loop_run_until_idle(void) {
  try {
    return base::GetUIMessageLoop()->RunUntilIdle();
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API size_t TOLVANE_C_CALL tolvane_loop_run_queued(void) {
  try {
    return base::GetUIMessageLoop()->RunQueuedTasks();
  } catch (...) {
    return 0;
  }
}

TOLVANE_C_API int32_t TOLVANE_C_CALL
tolvane_loop_set_wake_up(tolvane_wake_up_callback callback, void* context) {
  base::MessageLoop* const loop = base::GetUIMessageLoop();
  if (callback == nullptr) {
    loop->SetWakeUpHook(base::RepeatingClosure());
    return TOLVANE_RESULT_OK;
  }
  try {
    // The hook in tolvane_base calls into this library from then on.
    tolvane::capi::PinLibrary();
    loop->SetWakeUpHook(
        base::BindRepeating(&tolvane::capi::RunWakeUp, callback, context));
    return TOLVANE_RESULT_OK;
  } catch (...) {
    loop->SetWakeUpHook(base::RepeatingClosure());
    return TOLVANE_RESULT_INTERFACE_FAILURE;
  }
}

}  // extern "C"
