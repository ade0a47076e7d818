// Keeps a loaded module (DLL, shared object) mapped until the process ends.
//
// A module that starts threads, or hands other modules function pointers
// into its code (tasks queued on the UI loop, say), must not be unmapped
// while those may still run. Pinning makes every later FreeLibrary or
// dlclose of it a no-op for the mapping, so its code stays valid to the end
// of the process and its teardown happens only at process exit.
#ifndef TOLVANE_HOST_BASE_MODULE_PIN_H_
#define TOLVANE_HOST_BASE_MODULE_PIN_H_

#include "base/base_export.h"

namespace base {

// Pins the module whose image holds `address` (any function or static
// object of it). Returns false if the module cannot be found or pinned.
// Cheap to repeat; it cannot be undone.
BASE_EXPORT bool PinModuleContaining(const void* address);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_MODULE_PIN_H_
