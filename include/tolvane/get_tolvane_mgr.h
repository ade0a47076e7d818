// The library's one export.
#ifndef TOLVANE_GET_TOLVANE_MGR_H_
#define TOLVANE_GET_TOLVANE_MGR_H_

#include "tolvane/i_tolvane_mgr.h"

#if defined(_WIN32)
#if defined(TOLVANE_IMPLEMENTATION)
#define TOLVANE_EXPORT __declspec(dllexport)
#else
#define TOLVANE_EXPORT __declspec(dllimport)
#endif
#else
#define TOLVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// The process's package manager; the same pointer on every call. The first
// call pins the library in the process: later FreeLibrary/dlclose calls
// leave it mapped, so the pointer, the packages and their worker threads stay
// valid until the process exits, where they are left to the OS.
TOLVANE_EXPORT tolvane::ITolvaneMgr* GetTolvaneMgr();
// The type of GetTolvaneMgr, for hosts that look it up at run time.
typedef tolvane::ITolvaneMgr* (*GetTolvaneMgrFunction)();
}

#endif  // TOLVANE_GET_TOLVANE_MGR_H_
