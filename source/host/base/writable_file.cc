// The platform-independent half of base::WritableFile;
// writable_file_posix.cc and writable_file_win.cc hold the rest.
#include "base/writable_file.h"

#include <utility>

namespace base {

WritableFile::~WritableFile() {
  if (IsValid()) CloseOpen();
}

WritableFile::WritableFile(WritableFile&& other) noexcept : WritableFile() {
  *this = std::move(other);
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (IsValid()) CloseOpen();
    // Closed, this handle is the invalid one that `other` is left with.
    std::swap(handle_, other.handle_);
    path_ = std::exchange(other.path_, FilePath());
  }
  return *this;
}

Status WritableFile::Create(const FilePath& path, Access access,
                            WritableFile* file) {
  *file = WritableFile();
  // The OS would create what the path names up to the NUL.
  if (path.HasEmbeddedNul())
    return Status::Error(Status::Code::kInvalidArgument,
                         path.AsUTF8Unsafe() + ": cannot create: the name holds a NUL");
  return CreateNew(path, access, file);
}

Status WritableFile::Append(StringPiece data) {
  if (!IsValid())
    return Status::Error(Status::Code::kInvalidArgument,
                         "write: file not open");
  if (data.empty()) return Status::OK();
  return AppendOpen(data);
}

Status WritableFile::Close() {
  if (!IsValid()) return Status::OK();
  return CloseOpen();
}

void WritableFile::Discard() {
  if (IsValid()) CloseOpen();
  if (!path_.empty()) Remove(path_);
  path_ = FilePath();
}

Status WriteNewFile(const FilePath& path, StringPiece data,
                    WritableFile::Access access) {
  WritableFile file;
  Status status = WritableFile::Create(path, access, &file);
  if (!status.ok()) return status;
  status = file.Append(data);
  if (status.ok()) status = file.Close();
  if (!status.ok()) file.Discard();
  return status;
}

}  // namespace base
