// Streams a tar archive to a file, member by member, copying each member
// from its source file in blocks so that memory stays flat whatever the
// sizes. Headers come from MakeTarHeader: regular files, fixed metadata, so
// the same members in the same order give the same bytes.
#ifndef TOLVANE_TOOLS_AUTHORING_TAR_FILE_WRITER_H_
#define TOLVANE_TOOLS_AUTHORING_TAR_FILE_WRITER_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/writable_file.h"

namespace base {
class File;
}

namespace tolvane::authoring {

class TarFileWriter {
 public:
  // The reader parses sizes in signed 32-bit arithmetic and keeps data
  // offsets in 32 bits.
  static constexpr uint64_t kMaxMemberSize = (uint64_t{1} << 31) - 1;
  static constexpr uint64_t kMaxArchiveSize = (uint64_t{1} << 32) - 1;

  // Called with the number of member bytes just copied.
  using ProgressCallback = std::function<void(uint64_t)>;

  // Bytes an archive of members of these sizes takes: a header and padded
  // data per member, then two zero blocks.
  static uint64_t ArchiveSize(const std::vector<uint64_t>& member_sizes);

  explicit TarFileWriter(std::filesystem::path path);
  ~TarFileWriter();
  TarFileWriter(const TarFileWriter&) = delete;
  TarFileWriter& operator=(const TarFileWriter&) = delete;

  // Creates the archive file, which must not exist yet.
  base::Status Open();
  // Appends the regular file `source` as member `name`. Refuses a name that
  // CheckMemberName refuses, a member of 2^31 bytes or more, an archive that
  // would reach 2^32 bytes, and a source whose size changes while copied.
  base::Status AddFile(const std::string& name,
                       const std::filesystem::path& source,
                       const ProgressCallback& progress = nullptr);
  // Writes the end blocks and closes the file; OK only if every byte
  // reached the disk. A writer that fails or is not finished removes its
  // file when it goes.
  base::Status Finish();

  uint64_t bytes_written() const { return written_; }

 private:
  base::Status Write(const char* data, std::size_t size);
  base::Status CopyData(const base::File& file,
                        const std::filesystem::path& source, uint64_t size,
                        const ProgressCallback& progress);

  std::filesystem::path path_;
  base::WritableFile out_;
  uint64_t written_ = 0;
  bool finished_ = false;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_TAR_FILE_WRITER_H_
