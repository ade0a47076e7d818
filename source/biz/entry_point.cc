// The library's one export, and how the library ends.
//
// The manager is built when the library loads and is never destroyed, and
// the first GetTolvaneMgr pins the library in the process. Together these
// make unloading safe in both ways it can happen:
//
// - FreeLibrary/dlclose while packages are loaded: once pinned, the library
//   is never unmapped, so its worker threads, and replies queued on the UI
//   loop (which lives in tolvane_base and calls back into this library), keep
//   valid code. Destroying packages there instead would mean joining their
//   threads inside DLL_PROCESS_DETACH, under the loader lock, which a
//   thread's exit needs too: a deadlock.
// - Process exit: Windows has already killed the other threads, so joining
//   or waking them is unsafe. Packages still registered are left to the OS,
//   which reclaims memory, handles and threads; they hold nothing else.
//
// A library that is unloaded before GetTolvaneMgr was ever called has no
// packages and unloads normally.
#include <new>

#include "base/module_pin.h"
#include "biz/tolvane_mgr.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

// The process's one manager, built in place when the library loads and
// deliberately never destroyed (see above).
alignas(tolvane::TolvaneMgr) unsigned char g_manager_storage[sizeof(
    tolvane::TolvaneMgr)];
tolvane::TolvaneMgr* const g_manager =
    new (g_manager_storage) tolvane::TolvaneMgr();

}  // namespace

extern "C" TOLVANE_EXPORT tolvane::ITolvaneMgr* GetTolvaneMgr() {
  // Thread-safe, once: from here on the host may create packages.
  static const bool pinned = base::PinModuleContaining(g_manager_storage);
  static_cast<void>(pinned);
  return g_manager;
}
