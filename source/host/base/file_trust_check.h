// Whether a file opened from a folder may be used as it stands: that it is a
// regular file on the folder's own file system (device number on POSIX,
// volume serial number on Windows), so that a link cannot lead a read onto
// another one, a network share or a file system whose reads never answer;
// and, on POSIX, that no user but the process's own and root can write it,
// so that no other account can change its bytes while it is used.
//
// Asked of the open file, before any byte of it is read, so that what is
// judged is what is then read. A file may be written by its owner (the
// process's user or root), by no one else: no write bit for others, and a
// group write bit only where the group is the owner's private group (named
// after the owner, the owner's primary group, with no other listed member),
// as the usual umask 002 of a private-group system makes files. Access
// control lists beyond the mode bits are not read.
//
// Safe to use from any number of threads at once.
#ifndef TOLVANE_HOST_BASE_FILE_TRUST_CHECK_H_
#define TOLVANE_HOST_BASE_FILE_TRUST_CHECK_H_

#include <cstdint>
#include <vector>

#include "base/base_export.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/lock_impl.h"
#include "base/thread_annotations.h"

namespace base {

class BASE_EXPORT FileTrustCheck {
 public:
  enum class Verdict {
    kTrusted,
    // Not a regular file on the folder's file system, or the system would
    // not say (then also for every file when the folder's own file system
    // could not be had).
    kUnreadable,
    // A user other than the process's own and root can write it (POSIX).
    kWritableByOthers,
  };

  // For files opened from inside the folder at `folder`.
  explicit FileTrustCheck(const FilePath& folder);
  ~FileTrustCheck();
  FileTrustCheck(const FileTrustCheck&) = delete;
  FileTrustCheck& operator=(const FileTrustCheck&) = delete;

  // Judges the open `file`; kUnreadable for one not open.
  Verdict Check(const File& file) const;

 private:
  // POSIX: whether `group` is the private group of the user `owner`, which
  // asks the user and group databases once per pair.
  bool IsPrivateGroup(uint32_t owner, uint32_t group) const;

  struct GroupVerdict {
    uint32_t owner;
    uint32_t group;
    bool isPrivate;
  };

  bool folderKnown_ = false;
  uint64_t folderFileSystem_ = 0;
  mutable Lock lock_;
  mutable std::vector<GroupVerdict> groupVerdicts_ GUARDED_BY(lock_);
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_FILE_TRUST_CHECK_H_
