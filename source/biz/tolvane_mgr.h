// TolvaneMgr: the process's one package manager, the implementation of
// ITolvaneMgr.
//
// Owns every package through the only shared reference to it, in a table
// keyed by name (byte-wise order). `lock_` guards the table and is the first
// lock of the system's order: held by GetPackage and ReleasePackage for their
// whole run, including the destruction of a released package and its
// loaders. The host value is a single atomic word and takes no lock.
#ifndef TOLVANE_SOURCE_BIZ_TOLVANE_MGR_H_
#define TOLVANE_SOURCE_BIZ_TOLVANE_MGR_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/lock_impl.h"
#include "base/thread_annotations.h"
#include "biz/tolvane.h"
#include "tolvane/i_tolvane_mgr.h"

namespace tolvane {

class TolvaneMgr final : public ITolvaneMgr {
 public:
  TolvaneMgr();
  // Destroys every package still registered, with its loaders.
  ~TolvaneMgr();
  TolvaneMgr(const TolvaneMgr&) = delete;
  TolvaneMgr& operator=(const TolvaneMgr&) = delete;

  bool SetHostData(uint32_t value) override;
  bool ClearHostData() override;
  // Null only when memory for a new package ran out.
  ITolvane* GetPackage(const std::string& name) override;
  void ReleasePackage(const std::string& name) override;
  uint32_t GetHostData() override;

 private:
  base::Lock lock_;
  std::atomic<uint32_t> hostData_{0};
  std::map<std::string, std::shared_ptr<Tolvane>> packages_ GUARDED_BY(lock_);
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_TOLVANE_MGR_H_
