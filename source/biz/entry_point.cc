// The library's one export.
#include "biz/tolvane_mgr.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

// The process's one manager, built when the library loads.
tolvane::TolvaneMgr g_manager;

}  // namespace

extern "C" TOLVANE_EXPORT tolvane::ITolvaneMgr* GetTolvaneMgr() {
  return &g_manager;
}
