#include "base/sys_info.h"

#include <sched.h>

#include <thread>

namespace base {
namespace {

int MachineCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace

int NumberOfUsableCores() {
#if defined(__linux__)
  // A machine with more CPUs than a fixed cpu_set_t holds makes the call
  // fail with EINVAL; a larger set is tried then.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const bool known = sched_getaffinity(0, bytes, set) == 0;
    const int count = known ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (known) return count > 0 ? count : MachineCores();
  }
#endif
  return MachineCores();
}

bool HasMicrosecondSleeps() { return true; }

}  // namespace base
