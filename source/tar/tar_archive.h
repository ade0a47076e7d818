// Read access to the members of one tar archive file.
//
// Open scans the header blocks once, from the start of the file to the end
// marker, and indexes the members that pass a type filter by their exact
// name; the scan steps over member data without looking at it (small members
// may share its read-ahead window). Afterwards the archive answers whether it
// holds a name and reads a member whole with one positional read.
//
// No internal locking. Open and Close change the archive and need the
// caller's exclusive hold; the const operations (Contains, Find, ReadMember)
// only look up and make positional reads, so any number of threads may run
// them at once between an Open and a Close. CTarLoader keeps to that with a
// reader-writer lock.
#ifndef TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_
#define TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_

#include <cstdint>
#include <map>
#include <string>

#include "base/file.h"
#include "tar/tar_entry.h"

namespace tolvane {

class TarArchive {
 public:
  // typeMask bits per type flag: 0x01 regular ('0' or NUL), 0x02 hard link,
  // 0x04 symlink, 0x08 char device, 0x10 block device, 0x20 directory,
  // 0x40 FIFO, 0x80 contiguous; kAllTypes indexes every header, listed or not.
  static constexpr int32_t kRegularFileMask = 0x01;
  static constexpr int32_t kAllTypes = 255;

  TarArchive();
  ~TarArchive();  // As Close.
  TarArchive(const TarArchive&) = delete;
  TarArchive& operator=(const TarArchive&) = delete;

  // Opens the archive at `path` (UTF-8) and indexes it. True when the scan
  // reached the end of the archive. False, changing nothing, when an archive
  // is open already; false and closed when the file cannot be opened or is
  // 2^32 bytes or more; false and open (members before the bad header
  // indexed) when a header fails its checksum or records a size that does not
  // fit a signed 32-bit number (such a member could not be read whole), or
  // when memory for the index runs out. A member whose data runs past the end
  // of the file is indexed; reading it fails.
  bool Open(const std::string& path, int32_t type_mask);
  // Drops every entry and closes the file; keeps path(). Harmless when closed.
  void Close();

  bool IsOpen() const;
  bool Contains(const std::string& name) const;
  // The entry of exactly `name`, or null. Valid until Close.
  const TarEntry* Find(const std::string& name) const;
  // Replaces `*output` with the member's bytes. False, leaving `*output`
  // untouched, when the archive is closed, no buffer of the member's size can
  // be had, or the file did not hold all of the member's data at Open or
  // does not any more.
  bool ReadMember(const TarEntry& entry, std::string* output) const;

  const std::string& path() const { return path_; }
  const std::map<std::string, TarEntry>& index() const { return index_; }

 private:
  // Indexes the headers from offset 0 of the open file of `length` bytes.
  bool Scan(int64_t length, int32_t type_mask);

  std::string path_;
  base::File file_;
  int64_t length_ = 0;  // Of the file at Open.
  std::map<std::string, TarEntry> index_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_
