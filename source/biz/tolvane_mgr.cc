#include "biz/tolvane_mgr.h"

#include <utility>

namespace tolvane {

TolvaneMgr::TolvaneMgr() = default;

TolvaneMgr::~TolvaneMgr() = default;

bool TolvaneMgr::SetHostData(uint32_t value) {
  hostData_.store(value, std::memory_order_relaxed);
  return true;
}

bool TolvaneMgr::ClearHostData() {
  hostData_.store(0, std::memory_order_relaxed);
  return true;
}

uint32_t TolvaneMgr::GetHostData() {
  return hostData_.load(std::memory_order_relaxed);
}

ITolvane* TolvaneMgr::GetPackage(const std::string& name) {
  base::AutoLock hold(lock_);
  auto& slot = packages_[name];
  if (!slot) slot = std::make_shared<Tolvane>();
  return slot.get();
}

void TolvaneMgr::ReleasePackage(const std::string& name) {
  base::AutoLock hold(lock_);
  // Erasing drops the only owning reference: the package and its loaders
  // are destroyed here, under the lock, before this returns.
  packages_.erase(name);
}

}  // namespace tolvane
