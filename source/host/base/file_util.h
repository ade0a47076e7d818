// Whole-file helpers.
#ifndef TOLVANE_HOST_BASE_FILE_UTIL_H_
#define TOLVANE_HOST_BASE_FILE_UTIL_H_

#include <string>

#include "base/base_export.h"
#include "base/file_path.h"

namespace base {

// True when something (a file or a directory) exists at `path`; false for
// a path that holds a NUL.
BASE_EXPORT bool PathExists(const FilePath& path);

// Replaces `*contents` with every byte of the regular file at `path`. On
// failure returns false; `*contents` then holds what was read before the
// failure (nothing if the file could not be opened).
BASE_EXPORT bool ReadFileToString(const FilePath& path, std::string* contents);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_FILE_UTIL_H_
