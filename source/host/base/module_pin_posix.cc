#include <dlfcn.h>

#include "base/module_pin.h"

namespace base {

bool PinModuleContaining(const void* address) {
  Dl_info info;
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  // Reopening what is already loaded, with RTLD_NODELETE, marks it never to
  // be unmapped. The reference taken here is never dropped, on purpose.
  return ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) !=
         nullptr;
}

}  // namespace base
