// The C interface's own package manager, and the pin that keeps this
// library mapped.
//
// libtolvane_c has a manager of its own, independent of libtolvane's: a
// process that loads both has two package tables. It is made on first use
// and never destroyed, for the reasons entry_point.cc gives for the C++
// library's: worker threads and replies queued on the UI loop still run
// this library's code after a dlclose/FreeLibrary, and joining threads at
// process exit is unsafe on Windows.
#ifndef TOLVANE_SOURCE_CAPI_C_MANAGER_H_
#define TOLVANE_SOURCE_CAPI_C_MANAGER_H_

#include "biz/tolvane_mgr.h"

namespace tolvane::capi {

// The manager, made on the first call (thread-safe), which also pins the
// library. Throws std::bad_alloc if it cannot be made; a later call tries
// again.
TolvaneMgr& Manager();

// Pins this library in the process, once; cheap to repeat. Needed before
// anything of it is handed to another module (a loop's wake-up hook).
void PinLibrary();

}  // namespace tolvane::capi

#endif  // TOLVANE_SOURCE_CAPI_C_MANAGER_H_
