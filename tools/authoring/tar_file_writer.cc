/*
 * Writes a tar archive straight to disk, one member at a time. Open must come first, then AddFile
 * for each member, then Finish; without a successful Finish the destructor discards the file.
 * AddFile does its checks before it writes a header and leaves the data and padding to CopyData.
 * All output goes through Write, which keeps written_ in step with the file, and the archive limit
 * is checked against that count.
 */
#include "authoring/tar_file_writer.h"

#include <memory>
#include <utility>

#include "authoring/file_io.h"
#include "authoring/member_name.h"
#include "authoring/tar_writer.h"
#include "base/file.h"
#include "base/file_path.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBlockSize = 512;
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
constexpr uint64_t kEndBlocks = 2;

uint64_t Padding(uint64_t size) {
  // Size 513 needs 511 bytes of padding. The outer remainder turns 512 into 0 for sizes that
  // already fill their blocks, 0 included.
  return (kBlockSize - size % kBlockSize) % kBlockSize;
}

uint64_t MemberFootprint(uint64_t size) {
  // A member of 513 bytes takes 512 + 513 + 511 = 1536 bytes.
  return kBlockSize + size + Padding(size);
}

}  // namespace

uint64_t TarFileWriter::ArchiveSize(const std::vector<uint64_t>& member_sizes) {
  // An archive without members is still 1024 bytes long.
  uint64_t total = kEndBlocks * kBlockSize;
  for (uint64_t size : member_sizes) total += MemberFootprint(size);
  return total;
}

TarFileWriter::TarFileWriter(fs::path path) : path_(std::move(path)) {}

TarFileWriter::~TarFileWriter() {
  if (!finished_) out_.Discard();
}

Status TarFileWriter::Open() {
  written_ = 0;
  return base::WritableFile::Create(
      base::FilePath::FromUTF8Unsafe(Display(path_)),
      base::WritableFile::Access::kDefault, &out_);
}

Status TarFileWriter::Write(const char* data, std::size_t size) {
  Status status = out_.Append(base::StringPiece(data, size));
  if (status.ok()) written_ += size;
  return status;
}

Status TarFileWriter::AddFile(const std::string& name, const fs::path& source,
                              const ProgressCallback& progress) {
  Status checked = CheckMemberName(name);
  if (!checked.ok())
    return Status::Error(Code::kInvalidArgument,
                         Display(source) + ": " + checked.ToString());
  base::File file;
  Status opened =
      base::File::Open(base::FilePath::FromUTF8Unsafe(Display(source)),
                       base::File::Sharing::kAllowWriters, &file);
  if (!opened.ok())
    return OpenFailure(Display(source) + ": cannot read", opened);
  // The size is taken from the open file, not from an earlier listing, because the header needs it
  // before any data is read.
  const int64_t length = file.GetLength();
  if (length < 0)
    return Status::Error(Code::kIOError,
                         Display(source) + ": cannot read its size");
  const auto size = static_cast<uint64_t>(length);
  // This has to precede the archive check: with `size` bounded, the sum there cannot wrap around.
  if (size > kMaxMemberSize)
    return Status::Error(Code::kInvalidArgument,
                         Display(source) + ": " + std::to_string(size) +
                             " bytes; a member must be under 2^31 bytes");
  // Room for the end blocks is counted now so that Finish cannot pass the limit. Whole archives
  // are multiples of 512 bytes, so the largest accepted is 2^32 - 512. A refusal here has written
  // nothing.
  if (written_ + MemberFootprint(size) + kEndBlocks * kBlockSize >
      kMaxArchiveSize)
    return Status::Error(
        Code::kInvalidArgument,
        Display(source) + ": would make " + Display(path_) +
            " reach 2^32 bytes, more than the tar reader takes");
  const std::string header = MakeTarHeader(name, '0', size);
  Status status = Write(header.data(), header.size());
  // A failure from the header onwards leaves part of a member in the file, so the archive must
  // then be given up, not finished.
  if (status.ok()) status = CopyData(file, source, size, progress);
  return status;
}

Status TarFileWriter::CopyData(const base::File& file, const fs::path& source,
                               uint64_t size, const ProgressCallback& progress) {
  std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]);
  uint64_t copied = 0;
  for (;;) {
    std::size_t n = 0;
    // Reading goes on until a read returns nothing, even after `size` bytes, as one more read is
    // what shows the end of the file.
    const Status read = file.ReadAt(static_cast<int64_t>(copied), buffer.get(),
                                    kCopyBufferSize, &n);
    if (!read.ok()) return Restated(Display(source) + ": read failed", read);
    if (n == 0) break;
    // Grown since its size was taken: what is past that size is not packed,
    // and a chunk that straddles it shows up as a size change below.
    if (copied + n > size) break;
    Status status = Write(buffer.get(), n);
    if (!status.ok()) return status;
    copied += n;
    if (progress) progress(n);
  }
  // The header already states `size`, so a different count would shift every later header. A file
  // of 100 bytes that shrank to 60 stops at 60 and fails here; one that grew to 150 is read as one
  // chunk, which is dropped, and fails with 0 copied.
  if (copied != size)
    return Status::Error(Code::kIOError,
                         Display(source) + ": changed size while being packed");
  const std::string padding(Padding(size), '\0');
  return Write(padding.data(), padding.size());
}

Status TarFileWriter::Finish() {
  const std::string end(kEndBlocks * kBlockSize, '\0');
  Status status = Write(end.data(), end.size());
  // Closing can fail too, so finished_ is set only when both steps succeed; otherwise the
  // destructor still discards the file.
  if (status.ok()) status = out_.Close();
  finished_ = status.ok();
  return status;
}

}  // namespace tolvane::authoring
