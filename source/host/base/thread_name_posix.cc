#include <pthread.h>

#include <string>

#include "base/thread.h"

namespace base {
namespace internal {

void SetCurrentThreadName(const std::string& name) {
  // Linux keeps at most 15 bytes and a terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace internal
}  // namespace base
