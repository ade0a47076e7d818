// The package manager: the process's one source of package objects.
//
// Get it with GetTolvaneMgr (get_tolvane_mgr.h). It lives as long as the
// library is loaded; the host never destroys it. All operations may be
// called from any thread.
#ifndef TOLVANE_I_TOLVANE_MGR_H_
#define TOLVANE_I_TOLVANE_MGR_H_

#include <cstdint>
#include <string>

#include "tolvane/i_tolvane.h"

namespace tolvane {

class ITolvaneMgr {
 public:
  // Keeps one opaque value for the host; the library never reads it.
  virtual bool SetHostData(uint32_t value) = 0;
  virtual bool ClearHostData() = 0;
  // The package registered under `name` (compared byte for byte), created in
  // its default state if there is none; valid until ReleasePackage(name).
  // Null only when there was no memory for a new package.
  virtual ITolvane* GetPackage(const std::string& name) = 0;
  // Destroys the package registered under `name`, if any, with its archives
  // and worker threads, before returning. Pending asynchronous replies of it
  // are dropped.
  virtual void ReleasePackage(const std::string& name) = 0;
  virtual uint32_t GetHostData() = 0;

 protected:
  ~ITolvaneMgr() = default;
};

}  // namespace tolvane

#endif  // TOLVANE_I_TOLVANE_MGR_H_
