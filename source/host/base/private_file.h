// Writing a file that only its owner may read, such as a private key.
#ifndef TOLVANE_HOST_BASE_PRIVATE_FILE_H_
#define TOLVANE_HOST_BASE_PRIVATE_FILE_H_

#include "base/base_export.h"
#include "base/file_path.h"
#include "base/status.h"
#include "base/string_types.h"

namespace base {

// Creates the file at `path`, which must not exist yet, and writes `data`
// into it. On POSIX the file is mode 0600 from the moment it exists, so no
// other user can open it even briefly; on Windows it takes the folder's
// inherited permissions. Fails, keeping the system's error, when the file
// exists already or cannot be written; a file that was created but not
// written whole is removed again.
BASE_EXPORT Status WritePrivateFile(const FilePath& path, StringPiece data);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_PRIVATE_FILE_H_
