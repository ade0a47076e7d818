#include <windows.h>

#include <utility>

#include "base/file.h"

namespace base {
namespace {

// ReadFile takes a DWORD count; reads are split into pieces of at most this.
constexpr DWORD kMaxReadPiece = DWORD{1} << 30;

HANDLE OpenRegularFile(const FilePath& path, File::Sharing sharing) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  if (sharing == File::Sharing::kAllowWriters) share |= FILE_SHARE_WRITE;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  HANDLE handle = ::CreateFileW(path.value().c_str(), GENERIC_READ, share,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  // Pipes, consoles and devices (NUL, COM1) open too; none is a package file.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

File::File() : handle_(INVALID_HANDLE_VALUE) {}

File::File(const FilePath& path, Sharing sharing)
    : handle_(OpenRegularFile(path, sharing)) {}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
  }
  return *this;
}

bool File::IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

void File::Close() {
  if (IsValid()) ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

int64_t File::Read(int64_t offset, void* data, std::size_t size) const {
  if (!IsValid() || offset < 0) return -1;
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = size - done;
    const DWORD want =
        left < kMaxReadPiece ? static_cast<DWORD>(left) : kMaxReadPiece;
    DWORD got = 0;
    // The handle is synchronous: the offset comes from `position` and the
    // call returns when the read is complete.
    if (!::ReadFile(handle_, out + done, want, &got, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

int64_t File::GetLength() const {
  LARGE_INTEGER length;
  if (!IsValid() || !::GetFileSizeEx(handle_, &length)) return -1;
  return length.QuadPart;
}

}  // namespace base
