#include "tar/tar_archive.h"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/file_path.h"
#include "base/sys_info.h"
#include "tar/sifting_reader.h"

namespace tolvane {
namespace {

constexpr int64_t kBlockSize = TarScanner::kBlockSize;

// Headers of archives of small members sit a block or two apart, so reading
// them through a window saves a system call per header. Behind a member at
// least this large the next header is read alone: a window there would
// mostly hold data the scan skips.
constexpr std::size_t kWindowSize = std::size_t{64} * 1024;
// Where members are small, an archive of at least this many bytes after its
// first window is read ahead on helper threads (SiftingReader), with up to
// this many helpers, one core left to the scan.
constexpr int64_t kSiftedLength = int64_t{8} << 20;
constexpr int kMostSiftingHelpers = 3;

// Reads header blocks at increasing offsets through a page-aligned buffer.
class HeaderReader {
 public:
  HeaderReader(const base::File& file, int64_t length)
      : file_(file), length_(length), window_(kWindowSize) {}

  // The whole block at `offset`, or null when the file holds less of it.
  // `prefer_window` says whether to read ahead.
  const unsigned char* BlockAt(int64_t offset, bool prefer_window) {
    if (offset < windowStart_ || offset + kBlockSize > windowEnd_) {
      if (offset + kBlockSize > length_) return nullptr;
      const int64_t wanted =
          prefer_window ? std::min<int64_t>(kWindowSize, length_ - offset)
                        : kBlockSize;
      const int64_t got =
          file_.Read(offset, window_.data(), static_cast<std::size_t>(wanted));
      if (got < kBlockSize) return nullptr;
      windowStart_ = offset;
      windowEnd_ = offset + got;
    }
    return window_.data() + (offset - windowStart_);
  }

 private:
  const base::File& file_;
  const int64_t length_;
  const AlignedBuffer window_;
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
  const int64_t length = file.IsValid() ? file.GetLength() : 0;
  return Open(std::move(file), length, type_mask);
}

bool TarArchive::Open(base::File file, int64_t length, int32_t type_mask) {
  if (!TakeFile(std::move(file), length)) return false;
  try {
    return Scan(type_mask);
  } catch (const std::bad_alloc&) {
    // The read window could not be had: nothing is indexed, as after a bad
    // first header.
    return FailOpen(base::Status::Error(base::Status::Code::kResourceExhausted,
                                        "out of memory for the read window"));
  }
}

bool TarArchive::TakeFile(base::File file, int64_t length) {
  if (IsOpen()) return FailOpen(AlreadyOpen());
  if (!file.IsValid()) return FailOpen(NotOpen());
  if (length < 0) return FailOpen(NoLength());
  if (length >= kMaxArchiveLength) return FailOpen(TooLong(length));
  file_ = std::move(file);
  length_ = length;
  return true;
}

bool TarArchive::Open(base::File file, int64_t length, TarScanner scanner) {
  return TakeFile(std::move(file), length) && Adopt(&scanner);
}

bool TarArchive::Open(base::File file, int64_t length,
                      std::unique_ptr<TarIndex> index,
                      std::unique_ptr<const CheckedMemberReader> reader) {
  if (!TakeFile(std::move(file), length)) return false;
  index_ = std::move(index);
  reader_ = std::move(reader);
  openStatus_ = base::Status::OK();
  return true;
}

bool TarArchive::Scan(int32_t type_mask) {
  TarScanner scanner(type_mask, hash_);
  scanner.ExpectLength(length_);
  HeaderReader reader(file_, length_);
  std::unique_ptr<SiftingReader> sifting;
  bool sifting_considered = false;
  // Whether the last member was small: the next headers then lie close
  // together, and reading everything ahead costs less than a read each.
  bool small_members = true;
  bool sifting_paused = false;
  while (!scanner.IsDone()) {
    const int64_t offset = scanner.NextHeaderOffset();
    if (small_members && !sifting_considered && offset >= sifting_.after) {
      sifting_considered = true;
      sifting = StartSifting(offset, type_mask);
    }
    if (sifting && small_members) {
      sifting_paused = false;
      scanner.FeedSifted(sifting->HeadersAt(offset));
      if (scanner.IsDone()) break;
      if (scanner.NextHeaderOffset() != offset) {
        small_members = scanner.LastStride() < static_cast<int64_t>(kWindowSize);
        continue;
      }
      // The block there did not pass as a header: it is read and judged
      // as it is, below.
    } else if (sifting && !sifting_paused) {
      sifting->Pause();
      sifting_paused = true;
    }
    const unsigned char* block = reader.BlockAt(offset, small_members && !sifting);
    if (block == nullptr) break;
    scanner.Feed(offset, block, static_cast<std::size_t>(kBlockSize));
    small_members = scanner.LastStride() < static_cast<int64_t>(kWindowSize);
  }
  sifting.reset();
  return Adopt(&scanner);
}

std::unique_ptr<SiftingReader> TarArchive::StartSifting(int64_t offset,
                                                        int32_t type_mask) {
  if (length_ - offset < sifting_.fromLength) return nullptr;
  const int helpers =
      sifting_.helpers >= 0
          ? sifting_.helpers
          : std::min(base::NumberOfUsableCores() - 1, kMostSiftingHelpers);
  // Alone, the scanning thread reads faster through its window.
  if (helpers < 1 && sifting_.helpers < 0) return nullptr;
  try {
    return std::make_unique<SiftingReader>(file_, length_, type_mask, helpers,
                                           sifting_.chunkSize);
  } catch (const std::bad_alloc&) {
    return nullptr;  // The window serves, as it does for small archives.
  }
}

void TarArchive::SetSiftingForTesting(int helpers, std::size_t chunk_size) {
  sifting_.after = 0;
  sifting_.fromLength = 0;
  sifting_.helpers = helpers;
  sifting_.chunkSize = chunk_size;
}

TarArchive::SiftingRule::SiftingRule()
    : after(static_cast<int64_t>(kWindowSize)),
      fromLength(kSiftedLength),
      chunkSize(SiftingReader::kDefaultChunkSize) {}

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
  reader_.reset();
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

const TarEntry* TarArchive::Find(const HashedName& name) const {
  return index_ ? index_->Find(name) : nullptr;
}

bool TarArchive::ReadMember(const TarEntry& entry, std::string* output) const {
  return ReadMember(entry, output, nullptr);
}

bool TarArchive::ReadMember(const TarEntry& entry, std::string* output,
                            base::Status* why) const {
  if (!IsOpen() || entry.size < 0) return false;
  // A member cut short by the end of the file fails before a buffer of its
  // recorded size, up to 2 GiB, is filled for nothing; bytes behind what was
  // checked are never served.
  if (int64_t{entry.dataOffset} + entry.size > length_) return false;
  if (reader_) {
    // The entry is one of this index's: its place there is its place in
    // the reader's order.
    const auto position = static_cast<uint32_t>(&entry - index_->entries().data());
    base::Status read =
        reader_->ReadMember(file_, position, entry.dataOffset,
                            static_cast<uint32_t>(entry.size), output);
    if (read.ok()) return true;
    if (why != nullptr) *why = std::move(read);
    return false;
  }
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
  return (index_ ? index_->OverheadBytes() : 0) +
         (reader_ ? reader_->MemoryUsage() : 0);
}

}  // namespace tolvane
