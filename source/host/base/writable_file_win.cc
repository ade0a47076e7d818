/*
 * Backs the file class with Win32 handles, where INVALID_HANDLE_VALUE marks a file that is not
 * open. Creation sets both handle and path; closing resets only the handle, so the path still
 * serves messages and a later removal.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/writable_file.h"

namespace base {

WritableFile::WritableFile() : handle_(INVALID_HANDLE_VALUE) {}

Status WritableFile::CreateNew(const FilePath& path, Access access,
                               WritableFile* file) {
  // CREATE_NEW fails on an existing file, as O_EXCL does. A private file is
  // opened by no one else while it is written; others may read the rest.
  const DWORD share = access == Access::kOwnerOnly ? 0 : FILE_SHARE_READ;
  HANDLE handle =
      ::CreateFileW(path.value().c_str(), GENERIC_WRITE, share, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Status::FromOsError(path.AsUTF8Unsafe() + ": cannot create",
                               ::GetLastError());
  }
  file->handle_ = handle;
  file->path_ = path;
  return Status::OK();
}

bool WritableFile::IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

Status WritableFile::AppendOpen(StringPiece data) {
  std::size_t written = 0;
  while (written < data.size()) {
    // WriteFile takes a DWORD count.
    const DWORD piece = static_cast<DWORD>(
        std::min<std::size_t>(data.size() - written, DWORD{1} << 30));
    // Counts what this call wrote, which may be less than `piece`; the loop advances by it.
    DWORD n = 0;
    if (!::WriteFile(handle_, data.data() + written, piece, &n, nullptr)) {
      return Status::FromOsError(path_.AsUTF8Unsafe() + ": write failed",
                                 ::GetLastError());
    }
    // Success with nothing written would repeat forever and brings no error code, so one is
    // supplied.
    if (n == 0) {
      return Status::FromOsError(path_.AsUTF8Unsafe() + ": write failed",
                                 ERROR_WRITE_FAULT);
    }
    written += n;
  }
  return Status::OK();
}

Status WritableFile::CloseOpen() {
  // The handle is reset whatever CloseHandle returns, so neither Discard nor the destructor closes
  // it twice.
  if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) {
    return Status::FromOsError(path_.AsUTF8Unsafe() + ": write failed",
                               ::GetLastError());
  }
  return Status::OK();
}

// Discard closes the handle first: CreateNew does not share delete access, so the file could not
// be deleted while open.
void WritableFile::Remove(const FilePath& path) {
  ::DeleteFileW(path.value().c_str());
}

}  // namespace base
