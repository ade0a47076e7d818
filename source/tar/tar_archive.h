// Read access to the members of one tar archive file.
//
// Opening indexes the members that pass a type filter by their exact name
// (a TarScanner over the header blocks; member data is stepped over), from
// an open file: either scanned here, header by header, or already scanned
// from the bytes that the file's signature check read, so that what is
// served is what was checked. Afterwards the archive answers whether it
// holds a name and reads a member whole with one positional read, never
// past the length the file had when it was opened or checked.
//
// No internal locking. Open and Close change the archive and need the
// caller's exclusive hold; the const operations (Contains, Find, ReadMember,
// ForEachMember) only look up and make positional reads, so any number of
// threads may run them at once between an Open and a Close. CTarLoader keeps
// to that with a reader-writer lock.
#ifndef TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_
#define TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/status.h"
#include "tar/checked_member_reader.h"
#include "tar/member_name_hash.h"
#include "tar/tar_entry.h"
#include "tar/tar_index.h"
#include "tar/tar_scanner.h"

namespace tolvane {

class SiftingReader;

class TarArchive {
 public:
  // typeMask bits per type flag: 0x01 regular ('0' or NUL), 0x02 hard link,
  // 0x04 symlink, 0x08 char device, 0x10 block device, 0x20 directory,
  // 0x40 FIFO, 0x80 contiguous; kAllTypes indexes every header, listed or not.
  static constexpr int32_t kRegularFileMask = 0x01;
  static constexpr int32_t kAllTypes = 255;
  // Data offsets are 32-bit, so an archive must stay below 2^32 bytes.
  static constexpr int64_t kMaxArchiveLength = int64_t{1} << 32;

  TarArchive();
  ~TarArchive();  // As Close.
  TarArchive(const TarArchive&) = delete;
  TarArchive& operator=(const TarArchive&) = delete;

  // Opens the file at `path` (UTF-8) and indexes it, as Open(File) does.
  bool Open(const std::string& path, int32_t type_mask);
  // Takes over `file` and indexes it. True when the scan reached the end of
  // the archive. False, changing nothing, when an archive is open already;
  // false and closed when `file` is not open or is 2^32 bytes or more; false
  // and open (members before the bad header indexed) when a header fails its
  // checksum or records a size that does not fit a signed 32-bit number, or
  // when memory for the index runs out. A member whose data runs past the end
  // of the file is indexed; reading it fails.
  bool Open(base::File file, int32_t type_mask);
  // As Open(File), for the first `length` bytes of `file` only: those a
  // check read. Members are read only within them.
  bool Open(base::File file, int64_t length, int32_t type_mask);
  // Takes over `file` with the index `scanner` made of its first `length`
  // bytes as they were read elsewhere; the results are those of Open(File)
  // on those bytes. Members are read only within those `length` bytes.
  bool Open(base::File file, int64_t length, TarScanner scanner);
  // Takes over `file` of `length` bytes with an index made elsewhere (a
  // catalog's), whose members lie within those bytes. With `reader`, every
  // member is read through it, checked; without, as any other. False,
  // changing nothing, when an archive is open already; false and closed
  // when `file` is not open or `length` is 2^32 or more.
  bool Open(base::File file, int64_t length, std::unique_ptr<TarIndex> index,
            std::unique_ptr<const CheckedMemberReader> reader);
  // Why the last Open returned false: the file's own open failure (the OS
  // error kept), an archive of 2^32 bytes or more, the header at which the
  // scan failed, or memory running out. OK after an Open that returned true
  // and before any Open.
  const base::Status& open_status() const { return openStatus_; }
  // Drops every entry and closes the file; keeps path(). Harmless when closed.
  void Close();

  bool IsOpen() const;
  bool Contains(std::string_view name) const;
  bool Contains(const HashedName& name) const;
  // Starts loading what a look-up of `name` reads first (see
  // MemberNameTable::Prefetch).
  void PrefetchLookUp(const HashedName& name) const;
  // The entry of exactly `name`, or null. Valid until Close.
  const TarEntry* Find(std::string_view name) const;
  // The same, reusing the name's hash; reads the look-up table and the
  // name, not the entry.
  const TarEntry* Find(const HashedName& name) const;
  // Replaces `*output` with the member's bytes. False, leaving `*output`
  // untouched, when the archive is closed, no buffer of the member's size can
  // be had, or the file did not hold all of the member's data at Open or
  // does not any more.
  bool ReadMember(const TarEntry& entry, std::string* output) const;
  // The same, and where the archive reads through a CheckedMemberReader,
  // `*why` (if not null) gets the reader's status on a failure.
  bool ReadMember(const TarEntry& entry, std::string* output,
                  base::Status* why) const;

  // The number of members indexed, and each with its name, in archive order.
  std::size_t MemberCount() const;
  void ForEachMember(
      const std::function<void(std::string_view, const TarEntry&)>& visit) const;
  // The name of an entry of this archive's index, and of the member at
  // `position` in archive order (below MemberCount()).
  std::string_view NameOf(const TarEntry& entry) const;
  std::string_view NameAt(std::size_t position) const;
  // Bytes the index holds beside the names' own bytes, and the checked
  // reader, if any, in all.
  std::size_t IndexOverheadBytes() const;

  const std::string& path() const { return path_; }

  // Tests give the index a hash of known collisions; takes effect at the
  // next Open.
  void SetNameHashForTesting(MemberNameHash hash) { hash_ = hash; }
  // Tests have the next Open(File) read ahead (SiftingReader) from the
  // first small member on, whatever the archive's length, with `helpers`
  // helper threads (0: the scanning thread alone) and chunks of
  // `chunk_size` bytes.
  void SetSiftingForTesting(int helpers, std::size_t chunk_size);

 private:
  // When and how a scan reads ahead on helper threads.
  struct SiftingRule {
    SiftingRule();
    int64_t after;       // Not before this offset,
    int64_t fromLength;  // and only with this many bytes left from there;
    int helpers = -1;    // Helpers; -1: by the cores there are.
    std::size_t chunkSize;
  };

  // Indexes the headers of the open file through a read window, or where
  // members are small and many, from what a SiftingReader sifted.
  bool Scan(int32_t type_mask);
  // A SiftingReader from `offset` on, if the rule and the machine allow.
  std::unique_ptr<SiftingReader> StartSifting(int64_t offset, int32_t type_mask);
  bool Adopt(TarScanner* scanner);
  // Records `status` as the last Open's and returns false.
  bool FailOpen(base::Status status);
  // Takes `file` of `length` bytes for an archive not yet open; false, and
  // the reason in open_status(), when it cannot be one.
  bool TakeFile(base::File file, int64_t length);

  std::string path_;
  base::File file_;
  int64_t length_ = 0;  // Of the file at Open, or as far as it was checked.
  std::unique_ptr<TarIndex> index_;
  // Reads every member, checked; null: the archive reads them itself.
  std::unique_ptr<const CheckedMemberReader> reader_;
  MemberNameHash hash_ = &HashMemberName;
  SiftingRule sifting_;
  base::Status openStatus_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_TAR_TAR_ARCHIVE_H_
