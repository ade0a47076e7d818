// Facts about the machine that size the library's own work.
#ifndef TOLVANE_HOST_BASE_SYS_INFO_H_
#define TOLVANE_HOST_BASE_SYS_INFO_H_

#include "base/base_export.h"

namespace base {

// The number of cores this process may run on: its affinity mask where the
// OS gives one (on Linux the calling thread's, which threads inherit),
// otherwise the cores the machine has. Always at least 1.
BASE_EXPORT int NumberOfUsableCores();

// True when a thread can sleep for some microseconds and wake about then;
// false where even the shortest sleep lasts a timer tick (Windows, 1 ms or
// more), so that waiting for an event beats napping.
BASE_EXPORT bool HasMicrosecondSleeps();

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SYS_INFO_H_
