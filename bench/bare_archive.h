// The bare read reference: an ordered map from name to data span and one
// pread into a fresh buffer per read, with nothing else on the path.
#ifndef TOLVANE_BENCH_BARE_ARCHIVE_H_
#define TOLVANE_BENCH_BARE_ARCHIVE_H_

#include <cstdint>
#include <map>
#include <string>

#include "tar/tar_archive.h"

namespace tolvane::bench {

class BareArchive {
 public:
  // Opens `path` and copies the member spans of `index` (an archive of the
  // same file) into an ordered map of its own.
  BareArchive(const std::string& path, const TarArchive& index);
  ~BareArchive();
  BareArchive(const BareArchive&) = delete;
  BareArchive& operator=(const BareArchive&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Replaces `*output` with the member's bytes; false if there is none.
  bool Read(const std::string& name, std::string* output) const;

 private:
  struct Span {
    int64_t offset;
    std::size_t size;
  };
  int fd_ = -1;
  std::map<std::string, Span> spans_;
};

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_BARE_ARCHIVE_H_
