// A file that a program makes and writes from its start: a package's parts,
// a key file.
//
// Create makes a new file and fails when anything is at the path already,
// so that nothing is overwritten by mistake. Every failure keeps the
// system's error and names the file.
//
//   base::WritableFile file;
//   base::Status status = base::WritableFile::Create(path, kDefault, &file);
//   if (status.ok()) status = file.Append(bytes);
//   if (status.ok()) status = file.Close();
//   if (!status.ok()) file.Discard();
#ifndef TOLVANE_HOST_BASE_WRITABLE_FILE_H_
#define TOLVANE_HOST_BASE_WRITABLE_FILE_H_

#include "base/base_export.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/status.h"
#include "base/string_types.h"

namespace base {

class BASE_EXPORT WritableFile {
 public:
  enum class Access {
    // What the folder and the user's settings give (the umask on POSIX).
    kDefault,
    // On POSIX mode 0600 from the moment the file exists, so that no other
    // user can open it even briefly; on Windows the folder's inherited
    // permissions, opened by no one else while it is written.
    kOwnerOnly,
  };

  WritableFile();   // Not open.
  ~WritableFile();  // Closes a file still open; see Close for its errors.
  // A moved-from file is not open and has nothing to discard.
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;

  // Creates the file at `path`, which must not exist yet, into `*file`
  // (closing what it held).
  static Status Create(const FilePath& path, Access access, WritableFile* file);

  bool IsValid() const;
  // Writes all of `data` after what was written before.
  Status Append(StringPiece data);
  // Closes the file. A failure means that what was written may not all be
  // on the disk.
  Status Close();
  // Closes the file if it is open and removes the file Create made: for one
  // that was not written whole.
  void Discard();

 private:
  // The platform halves. CreateNew: `*file` holds nothing and `path` is
  // one the OS takes whole. The others: the file is open, `data` not empty.
  static Status CreateNew(const FilePath& path, Access access, WritableFile* file);
  Status AppendOpen(StringPiece data);
  Status CloseOpen();
  static void Remove(const FilePath& path);

  File::PlatformHandle handle_;
  FilePath path_;  // What Create made; empty before, and after Discard.
};

// Creates the file at `path`, which must not exist yet, writes `data` into
// it and closes it. A file that was created but not written whole is
// removed again.
BASE_EXPORT Status WriteNewFile(const FilePath& path, StringPiece data,
                                WritableFile::Access access);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_WRITABLE_FILE_H_
