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
  std::shared_ptr<Tolvane> released;
  {
    base::AutoLock hold(lock_);
    const auto known = packages_.find(name);
    if (known == packages_.end()) return;
    released = std::move(known->second);
    packages_.erase(known);
  }
  // The only owning reference: the package and its loaders are destroyed
  // here, before this returns, but outside the lock, for stopping a loader
  // releases the host's pending requests, whose notices may call in again.
  released.reset();
}

}  // namespace tolvane
