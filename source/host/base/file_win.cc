#include <windows.h>

#include <string>
#include <utility>

#include "base/file.h"

namespace base {
namespace {

// ReadFile takes a DWORD count; reads are split into pieces of at most this.
constexpr DWORD kMaxReadPiece = DWORD{1} << 30;

Status NotARegularFile(const FilePath& path) {
  return Status::Error(Status::Code::kInvalidArgument,
                       path.AsUTF8Unsafe() + ": not a regular file");
}

Status OpenRegularFile(const FilePath& path, File::Sharing sharing,
                       HANDLE* handle_out) {
  *handle_out = INVALID_HANDLE_VALUE;
  // The OS would open what the path names up to the NUL.
  if (path.HasEmbeddedNul())
    return Status::FromOsError(path.AsUTF8Unsafe(), ERROR_FILE_NOT_FOUND);
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  if (sharing == File::Sharing::kAllowWriters) share |= FILE_SHARE_WRITE;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open at all.
  HANDLE handle = ::CreateFileW(path.value().c_str(), GENERIC_READ, share,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A directory fails as "access denied"; say what it is instead.
    const DWORD attributes = ::GetFileAttributesW(path.value().c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return NotARegularFile(path);
    return Status::FromOsError(path.AsUTF8Unsafe(), error);
  }
  // Pipes, consoles and devices (NUL, COM1) open too; none is a package file.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return NotARegularFile(path);
  }
  *handle_out = handle;
  return Status::OK();
}

}  // namespace

File::File() : handle_(INVALID_HANDLE_VALUE) {}

File::File(const FilePath& path, Sharing sharing)
    : handle_(INVALID_HANDLE_VALUE) {
  Open(path, sharing, this);
}

Status File::Open(const FilePath& path, Sharing sharing, File* file) {
  file->Close();
  HANDLE handle = INVALID_HANDLE_VALUE;
  Status status = OpenRegularFile(path, sharing, &handle);
  file->handle_ = handle;
  return status;
}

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

// Without FILE_SHARE_WRITE no handle may write while this one is open, and
// an open that finds a writer already there fails.
bool File::DenyWritersKeepsBytes() { return true; }

bool File::IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }

void File::Close() {
  if (IsValid()) ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
}

Status File::ReadOpenFile(int64_t offset, void* data, std::size_t size,
                          std::size_t* bytes_read) const {
  auto* out = static_cast<char*>(data);
  std::size_t& done = *bytes_read;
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
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return Status::FromOsError("read at offset " + std::to_string(at), error);
    }
    if (got == 0) break;
    done += got;
  }
  return Status::OK();
}

int64_t File::GetLength() const {
  LARGE_INTEGER length;
  if (!IsValid() || !::GetFileSizeEx(handle_, &length)) return -1;
  return length.QuadPart;
}

}  // namespace base
