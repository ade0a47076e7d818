/*
 * Delegates to WriteNewFile with owner-only access, passing its Status back unchanged.
 */
#include "base/private_file.h"

#include "base/writable_file.h"

namespace base {

Status WritePrivateFile(const FilePath& path, StringPiece data) {
  return WriteNewFile(path, data, WritableFile::Access::kOwnerOnly);
}

}  // namespace base
