/*
 * Counts the cores in the process's affinity mask, or the machine's where that gives none.
 */
#include "base/sys_info.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace base {

int NumberOfUsableCores() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  // The call can succeed with a zero mask when the process spans several processor groups.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask,
                               &system_mask) &&
      process_mask != 0) {
    return static_cast<int>(
        std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count());
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

bool HasMicrosecondSleeps() { return false; }

}  // namespace base
