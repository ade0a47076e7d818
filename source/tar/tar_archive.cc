#include "tar/tar_archive.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/file_path.h"

namespace tolvane {
namespace {

constexpr int64_t kBlockSize = 512;
constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kSizeWidth = 12;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kChecksumWidth = 8;
constexpr std::size_t kTypeFlagOffset = 156;
constexpr unsigned kChecksumFieldByte = ' ';
// Data offsets are 32-bit, so the file must stay below 2^32 bytes.
constexpr int64_t kMaxArchiveLength = int64_t{1} << 32;

// Headers of archives of small members sit a block or two apart, so reading
// them through a window saves a system call per header. Behind a member at
// least this large the next header is read alone: a window there would
// mostly hold data the scan skips.
constexpr std::size_t kWindowSize = std::size_t{64} * 1024;
constexpr std::size_t kWindowAlignment = 4096;

// Parses an octal field: skips non-digits in front, then takes digits until a
// non-digit or the field's end. Empty when the value does not fit a signed
// 32-bit number.
std::optional<int32_t> ParseOctal(const unsigned char* field,
                                  std::size_t width) {
  std::size_t i = 0;
  while (i < width && (field[i] < '0' || field[i] > '7')) ++i;
  int64_t value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    value = value * 8 + (field[i] - '0');
    if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// The sum of the block's bytes taken unsigned. Zero only for an all-zero
// block.
int64_t ByteSum(const unsigned char* block) {
  int64_t sum = 0;
  for (int64_t i = 0; i < kBlockSize; ++i) sum += block[i];
  return sum;
}

// The header's checksum from the sum of its bytes: the checksum field counts
// as spaces, whatever it holds.
int64_t HeaderChecksum(const unsigned char* block, int64_t byte_sum) {
  for (std::size_t i = 0; i < kChecksumWidth; ++i)
    byte_sum += static_cast<int64_t>(kChecksumFieldByte) - block[kChecksumOffset + i];
  return byte_sum;
}

int32_t TypeMaskBit(unsigned char type_flag) {
  if (type_flag == 0) return TarArchive::kRegularFileMask;
  if (type_flag < '0' || type_flag > '7') return 0;
  return int32_t{1} << (type_flag - '0');
}

bool PassesTypeFilter(unsigned char type_flag, int32_t type_mask) {
  return type_mask == TarArchive::kAllTypes ||
         (TypeMaskBit(type_flag) & type_mask) != 0;
}

int64_t PaddedSize(int64_t size) {
  return (size + kBlockSize - 1) / kBlockSize * kBlockSize;
}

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

}  // namespace

TarArchive::TarArchive() = default;

TarArchive::~TarArchive() { Close(); }

bool TarArchive::Open(const std::string& path, int32_t type_mask) {
  if (IsOpen()) return false;
  try {
    path_ = path;
    file_ = base::File(base::FilePath::FromUTF8Unsafe(path));
    if (!file_.IsValid()) return false;
    length_ = file_.GetLength();
    if (length_ < 0 || length_ >= kMaxArchiveLength) {
      file_.Close();
      return false;
    }
    return Scan(length_, type_mask);
  } catch (const std::bad_alloc&) {
    // Out of memory part way: what was indexed so far stays, as after a bad
    // header.
    return false;
  }
}

bool TarArchive::Scan(int64_t length, int32_t type_mask) {
  HeaderReader reader(file_, length);
  int64_t offset = 0;
  bool prefer_window = true;
  // Every step moves at least one block forward, so the scan ends.
  while (const unsigned char* block = reader.BlockAt(offset, prefer_window)) {
    const int64_t byte_sum = ByteSum(block);
    if (byte_sum == 0) return true;  // The end marker.
    const std::optional<int32_t> checksum =
        ParseOctal(block + kChecksumOffset, kChecksumWidth);
    if (!checksum || *checksum != HeaderChecksum(block, byte_sum)) return false;
    const std::optional<int32_t> size =
        ParseOctal(block + kSizeOffset, kSizeWidth);
    if (!size) return false;
    const unsigned char type_flag = block[kTypeFlagOffset];
    const int64_t data_offset = offset + kBlockSize;
    if (PassesTypeFilter(type_flag, type_mask)) {
      const char* name = reinterpret_cast<const char*>(block + kNameOffset);
      const void* end = std::memchr(name, '\0', kNameWidth);
      const std::size_t name_length =
          end ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
              : kNameWidth;
      std::string key(name, name_length);
      // try_emplace keeps the member met first under its name.
      auto [it, inserted] = index_.try_emplace(std::move(key));
      if (inserted) {
        TarEntry& entry = it->second;
        entry.stream = &file_;
        entry.dataOffset = static_cast<uint32_t>(data_offset);
        entry.size = *size;
        entry.name = it->first;
        entry.type = type_flag;
      }
    }
    const int64_t padded = PaddedSize(*size);
    prefer_window = padded < static_cast<int64_t>(kWindowSize);
    offset = data_offset + padded;
  }
  // The file ended inside a header block or right behind the last member.
  return true;
}

void TarArchive::Close() {
  index_.clear();
  file_.Close();
}

bool TarArchive::IsOpen() const { return file_.IsValid(); }

bool TarArchive::Contains(const std::string& name) const {
  return index_.count(name) != 0;
}

const TarEntry* TarArchive::Find(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? nullptr : &it->second;
}

bool TarArchive::ReadMember(const TarEntry& entry, std::string* output) const {
  if (!IsOpen() || entry.stream != &file_ || entry.size < 0) return false;
  // A member cut short by the end of the file fails before a buffer of its
  // recorded size, up to 2 GiB, is filled for nothing.
  if (entry.dataOffset + entry.size > length_) return false;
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
  if (entry.stream->Read(entry.dataOffset, bytes.data(), size) !=
      entry.size)
    return false;
  *output = std::move(bytes);
  return true;
}

}  // namespace tolvane
