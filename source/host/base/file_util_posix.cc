/*
 * Tests existence with stat, which follows links, so a dangling link gives false.
 */
#include <sys/stat.h>

#include "base/file_util.h"

namespace base {

bool PathExists(const FilePath& path) {
  if (path.HasEmbeddedNul()) return false;
  struct stat info {};
  return ::stat(path.value().c_str(), &info) == 0;
}

}  // namespace base
