/*
 * Tests existence by asking for attributes; a failure for whatever reason gives false.
 */
#include <windows.h>

#include "base/file_util.h"

namespace base {

bool PathExists(const FilePath& path) {
  if (path.HasEmbeddedNul()) return false;
  return ::GetFileAttributesW(path.value().c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace base
