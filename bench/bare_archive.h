// The bare read references: a file read with one pread into a fresh buffer
// per read, and an ordered map from name to data span beside it, with
// nothing else on the path.
#ifndef TOLVANE_BENCH_BARE_ARCHIVE_H_
#define TOLVANE_BENCH_BARE_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tar/tar_archive.h"

namespace tolvane::bench {

// An open file and positional reads of it.
class BareFile {
 public:
  explicit BareFile(const std::string& path);
  ~BareFile();
  BareFile(BareFile&& other) noexcept;
  BareFile(const BareFile&) = delete;
  BareFile& operator=(const BareFile&) = delete;
  BareFile& operator=(BareFile&&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Replaces `*output` with the `size` bytes at `offset`; false if the file
  // holds fewer.
  bool ReadAt(int64_t offset, std::size_t size, std::string* output) const;

 private:
  int fd_ = -1;
};

class BareArchive {
 public:
  // Opens `path` and copies the member spans of `index` (an archive of the
  // same file) into an ordered map of its own.
  BareArchive(const std::string& path, const TarArchive& index);

  bool IsOpen() const { return file_.IsOpen(); }
  // Replaces `*output` with the member's bytes; false if there is none.
  bool Read(const std::string& name, std::string* output) const;

 private:
  struct Span {
    int64_t offset;
    std::size_t size;
  };
  BareFile file_;
  std::map<std::string, Span> spans_;
};

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_BARE_ARCHIVE_H_
