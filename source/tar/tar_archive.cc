#include "tar/tar_archive.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/file_path.h"

namespace tolvane {
namespace {

constexpr int64_t kBlockSize = TarScanner::kBlockSize;

// Headers of archives of small members sit a block or two apart, so reading
// them through a window saves a system call per header. Behind a member at
// least this large the next header is read alone: a window there would
// mostly hold data the scan skips.
constexpr std::size_t kWindowSize = std::size_t{64} * 1024;
constexpr std::size_t kWindowAlignment = 4096;

// Reads header blocks at increasing offsets through a page-aligned buffer.
class HeaderReader {
 public:
  HeaderReader(const base::File& file, int64_t length)
      : file_(file), length_(length), storage_(kWindowSize + kWindowAlignment) {
    void* start = storage_.data();
    std::size_t space = storage_.size();
    window_ = static_cast<unsigned char*>(
        std::align(kWindowAlignment, kWindowSize, start, space));
  }

  // The whole block at `offset`, or null when the file holds less of it.
  // `prefer_window` says whether to read ahead.
  const unsigned char* BlockAt(int64_t offset, bool prefer_window) {
    if (offset < windowStart_ || offset + kBlockSize > windowEnd_) {
      if (offset + kBlockSize > length_) return nullptr;
      const int64_t wanted =
          prefer_window ? std::min<int64_t>(kWindowSize, length_ - offset)
                        : kBlockSize;
      const int64_t got =
          file_.Read(offset, window_, static_cast<std::size_t>(wanted));
      if (got < kBlockSize) return nullptr;
      windowStart_ = offset;
      windowEnd_ = offset + got;
    }
    return window_ + (offset - windowStart_);
  }

 private:
  const base::File& file_;
  const int64_t length_;
  std::vector<unsigned char> storage_;
  unsigned char* window_ = nullptr;
  int64_t windowStart_ = 0;
  int64_t windowEnd_ = 0;
};

base::Status AlreadyOpen() {
  return base::Status::Error(base::Status::Code::kInvalidArgument,
                             "an archive is open already");
}

base::Status NotOpen() {
  return base::Status::Error(base::Status::Code::kInvalidArgument,
                             "the archive file is not open");
}

base::Status NoLength() {
  return base::Status::Error(base::Status::Code::kIOError,
                             "the archive file's length cannot be had");
}

base::Status TooLong(int64_t length) {
  return base::Status::Error(
      base::Status::Code::kInvalidArgument,
      "the archive holds " + std::to_string(length) +
          " bytes, 2^32 or more");
}

}  // namespace

TarArchive::TarArchive() = default;

TarArchive::~TarArchive() { Close(); }

bool TarArchive::Open(const std::string& path, int32_t type_mask) {
  if (IsOpen()) return FailOpen(AlreadyOpen());
  path_ = path;
  base::File file;
  base::Status opened = base::File::Open(base::FilePath::FromUTF8Unsafe(path),
                                         base::File::Sharing::kAllowWriters,
                                         &file);
  if (!opened.ok()) return FailOpen(std::move(opened));
  return Open(std::move(file), type_mask);
}

bool TarArchive::Open(base::File file, int32_t type_mask) {
  if (IsOpen()) return FailOpen(AlreadyOpen());
  if (!file.IsValid()) return FailOpen(NotOpen());
  const int64_t length = file.GetLength();
  if (length < 0) return FailOpen(NoLength());
  if (length >= kMaxArchiveLength) return FailOpen(TooLong(length));
  file_ = std::move(file);
  length_ = length;
  try {
    return Scan(type_mask);
  } catch (const std::bad_alloc&) {
    // The read window could not be had: nothing is indexed, as after a bad
    // first header.
    return FailOpen(base::Status::Error(base::Status::Code::kResourceExhausted,
                                        "out of memory for the read window"));
  }
}

bool TarArchive::Open(base::File file, int64_t length, TarScanner scanner) {
  if (IsOpen()) return FailOpen(AlreadyOpen());
  if (!file.IsValid()) return FailOpen(NotOpen());
  if (length < 0) return FailOpen(NoLength());
  if (length >= kMaxArchiveLength) return FailOpen(TooLong(length));
  file_ = std::move(file);
  length_ = length;
  return Adopt(&scanner);
}

bool TarArchive::Scan(int32_t type_mask) {
  TarScanner scanner(type_mask, hash_);
  HeaderReader reader(file_, length_);
  bool prefer_window = true;
  while (!scanner.IsDone()) {
    const int64_t offset = scanner.NextHeaderOffset();
    const unsigned char* block = reader.BlockAt(offset, prefer_window);
    if (block == nullptr) break;
    scanner.Feed(offset, block, static_cast<std::size_t>(kBlockSize));
    prefer_window = scanner.LastStride() < static_cast<int64_t>(kWindowSize);
  }
  return Adopt(&scanner);
}

bool TarArchive::Adopt(TarScanner* scanner) {
  const bool reached_end = scanner->Finish();
  openStatus_ = reached_end ? base::Status::OK() : scanner->failure();
  index_ = scanner->TakeIndex();
  return reached_end;
}

bool TarArchive::FailOpen(base::Status status) {
  openStatus_ = std::move(status);
  return false;
}

void TarArchive::Close() {
  index_.reset();
  file_.Close();
  length_ = 0;
}

bool TarArchive::IsOpen() const { return file_.IsValid(); }

bool TarArchive::Contains(std::string_view name) const {
  return index_ && index_->Contains(name);
}

bool TarArchive::Contains(const HashedName& name) const {
  return index_ && index_->Contains(name);
}

void TarArchive::PrefetchLookUp(const HashedName& name) const {
  if (index_) index_->Prefetch(name);
}

const TarEntry* TarArchive::Find(std::string_view name) const {
  return index_ ? index_->Find(name) : nullptr;
}

bool TarArchive::ReadMember(const TarEntry& entry, std::string* output) const {
  if (!IsOpen() || entry.size < 0) return false;
  // A member cut short by the end of the file fails before a buffer of its
  // recorded size, up to 2 GiB, is filled for nothing; bytes behind what was
  // checked are never served.
  if (int64_t{entry.dataOffset} + entry.size > length_) return false;
  const auto size = static_cast<std::size_t>(entry.size);
  std::string bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // Reading into a fresh string keeps `*output` as it was if the file has
  // lost part of the member since Open.
  if (file_.Read(entry.dataOffset, bytes.data(), size) != entry.size)
    return false;
  *output = std::move(bytes);
  return true;
}

std::size_t TarArchive::MemberCount() const {
  return index_ ? index_->size() : 0;
}

void TarArchive::ForEachMember(
    const std::function<void(std::string_view, const TarEntry&)>& visit) const {
  if (!index_) return;
  for (const TarEntry& entry : index_->entries())
    visit(index_->NameOf(entry), entry);
}

std::string_view TarArchive::NameOf(const TarEntry& entry) const {
  return index_ ? index_->NameOf(entry) : std::string_view();
}

std::string_view TarArchive::NameAt(std::size_t position) const {
  return index_ ? index_->NameAt(position) : std::string_view();
}

std::size_t TarArchive::IndexOverheadBytes() const {
  return index_ ? index_->OverheadBytes() : 0;
}

}  // namespace tolvane
