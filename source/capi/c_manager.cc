#include "capi/c_manager.h"

#include "base/module_pin.h"

namespace tolvane::capi {

void PinLibrary() {
  // Any object of this library names its image.
  static const char anchor = 0;
  static const bool pinned = base::PinModuleContaining(&anchor);
  static_cast<void>(pinned);
}

TolvaneMgr& Manager() {
  PinLibrary();
  // Never destroyed: see the header.
  static TolvaneMgr* const manager = new TolvaneMgr();
  return *manager;
}

}  // namespace tolvane::capi
