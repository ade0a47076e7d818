// Facts about the machine that size the library's own work.
#ifndef TOLVANE_HOST_BASE_SYS_INFO_H_
#define TOLVANE_HOST_BASE_SYS_INFO_H_

#include "base/base_export.h"

namespace base {

// The number of cores this process may run on: its affinity mask where the
// OS gives one (on Linux the calling thread's, which threads inherit),
// otherwise the cores the machine has. Always at least 1.
BASE_EXPORT int NumberOfUsableCores();

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SYS_INFO_H_
