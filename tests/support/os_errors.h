// The operating system's error numbers that tests expect a Status to keep,
// by meaning: errno values on POSIX, GetLastError values on Windows.
#ifndef TOLVANE_TESTS_SUPPORT_OS_ERRORS_H_
#define TOLVANE_TESTS_SUPPORT_OS_ERRORS_H_

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

namespace tolvane::test {

#if defined(_WIN32)
constexpr int64_t kFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr int64_t kFolderNotFound = ERROR_PATH_NOT_FOUND;
constexpr int64_t kFileExists = ERROR_FILE_EXISTS;
constexpr int64_t kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
constexpr int64_t kAccessDenied = ERROR_ACCESS_DENIED;
#else
constexpr int64_t kFileNotFound = ENOENT;
constexpr int64_t kFolderNotFound = ENOENT;
constexpr int64_t kFileExists = EEXIST;
constexpr int64_t kNoMemory = ENOMEM;
constexpr int64_t kAccessDenied = EACCES;
#endif

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_OS_ERRORS_H_
