#include <windows.h>

#include "base/file_trust_check.h"

namespace base {

FileTrustCheck::FileTrustCheck(const FilePath& folder) {
  // A folder opens only with backup semantics; reading its attributes needs
  // no other right, and every other opener is let be.
  HANDLE handle = ::CreateFileW(
      folder.value().c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (::GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    folderKnown_ = true;
    folderFileSystem_ = info.dwVolumeSerialNumber;
  }
  ::CloseHandle(handle);
}

FileTrustCheck::~FileTrustCheck() = default;

// Windows keeps writers of a file out by the sharing a reader asks for
// (File::Sharing); only the volume is judged here.
FileTrustCheck::Verdict FileTrustCheck::Check(const File& file) const {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!folderKnown_ || !file.IsValid() ||
      ::GetFileType(file.platform_handle()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.platform_handle(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      info.dwVolumeSerialNumber != folderFileSystem_)
    return Verdict::kUnreadable;
  return Verdict::kTrusted;
}

bool FileTrustCheck::IsPrivateGroup(uint32_t, uint32_t) const { return false; }

}  // namespace base
