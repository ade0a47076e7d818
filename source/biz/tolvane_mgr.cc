#include "biz/tolvane_mgr.h"

#include <new>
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
  const auto known = packages_.find(name);
  if (known != packages_.end()) return known->second.get();
  try {
    auto package = std::make_shared<Tolvane>();
    return packages_.emplace(name, std::move(package)).first->second.get();
  } catch (const std::bad_alloc&) {
    // Nothing is registered: a later call may succeed.
    return nullptr;
  }
}

void TolvaneMgr::ReleasePackage(const std::string& name) {
  base::AutoLock hold(lock_);
  // Erasing drops the only owning reference: the package and its loaders
  // are destroyed here, under the lock, before this returns.
  packages_.erase(name);
}

}  // namespace tolvane
