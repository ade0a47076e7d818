#include "tar/tar_scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tar/tar_archive.h"

namespace tolvane {
namespace {

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kSizeWidth = 12;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kChecksumWidth = 8;
constexpr std::size_t kTypeFlagOffset = 156;
constexpr unsigned kChecksumFieldByte = ' ';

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
  // 512 bytes of at most 255 fit 32 bits, which the compiler sums in wide
  // vector lanes; every header is summed.
  uint32_t sum = 0;
  for (int64_t i = 0; i < TarScanner::kBlockSize; ++i) sum += block[i];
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

base::Status BadHeader(int64_t offset, const char* what) {
  return base::Status::Error(
      base::Status::Code::kCorruption,
      "the header at offset " + std::to_string(offset) + " " + what);
}

int64_t PaddedSize(int64_t size) {
  return (size + TarScanner::kBlockSize - 1) / TarScanner::kBlockSize *
         TarScanner::kBlockSize;
}

}  // namespace

TarScanner::TarScanner(int32_t type_mask, MemberNameHash hash)
    : typeMask_(type_mask), index_(std::make_unique<TarIndex>(hash)) {}

TarScanner::TarScanner(TarScanner&&) noexcept = default;
TarScanner& TarScanner::operator=(TarScanner&&) noexcept = default;
TarScanner::~TarScanner() = default;

void TarScanner::Feed(int64_t offset, const unsigned char* data,
                      std::size_t size) {
  const int64_t end = offset + static_cast<int64_t>(size);
  while (!done_) {
    const int64_t wanted = nextHeader_ + static_cast<int64_t>(have_);
    if (wanted < offset || wanted >= end) return;
    // A header whole in this piece is read where it lies.
    if (have_ == 0 && end - wanted >= kBlockSize) {
      ProcessHeader(data + (wanted - offset));
      continue;
    }
    const std::size_t take = std::min<std::size_t>(
        kBlockSize - have_, static_cast<std::size_t>(end - wanted));
    std::memcpy(header_ + have_, data + (wanted - offset), take);
    have_ += take;
    if (have_ < static_cast<std::size_t>(kBlockSize)) return;
    have_ = 0;
    ProcessHeader(header_);
  }
}

void TarScanner::ProcessHeader(const unsigned char* header) {
  const int64_t byte_sum = ByteSum(header);
  if (byte_sum == 0) {  // The end marker.
    done_ = true;
    reachedEnd_ = true;
    return;
  }
  const std::optional<int32_t> checksum =
      ParseOctal(header + kChecksumOffset, kChecksumWidth);
  const std::optional<int32_t> size = ParseOctal(header + kSizeOffset, kSizeWidth);
  if (!checksum || *checksum != HeaderChecksum(header, byte_sum)) {
    Fail(BadHeader(nextHeader_, "fails its checksum"));
    return;
  }
  if (!size) {
    Fail(BadHeader(nextHeader_, "records a size too large"));
    return;
  }
  const unsigned char type_flag = header[kTypeFlagOffset];
  const int64_t data_offset = nextHeader_ + kBlockSize;
  if (PassesTypeFilter(type_flag, typeMask_)) {
    const char* name = reinterpret_cast<const char*>(header + kNameOffset);
    const void* zero = std::memchr(name, '\0', kNameWidth);
    const std::size_t name_length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name)
             : kNameWidth;
    try {
      // A later member of a name met before is not indexed.
      index_->Add(std::string_view(name, name_length),
                  static_cast<uint32_t>(data_offset), *size, type_flag);
    } catch (const std::bad_alloc&) {
      Fail(base::Status::Error(base::Status::Code::kResourceExhausted,
                               "out of memory indexing the header at offset " +
                                   std::to_string(nextHeader_)));
      return;
    }
  }
  // Every step moves at least one block forward, so the scan ends.
  lastStride_ = PaddedSize(*size);
  nextHeader_ = data_offset + lastStride_;
}

void TarScanner::Fail(base::Status why) {
  done_ = true;
  reachedEnd_ = false;
  failure_ = std::move(why);
}

bool TarScanner::Finish() {
  // Not done: the file ended inside a header block or right behind the last
  // member, which ends the archive as well.
  if (index_) index_->ShrinkToFit();
  return done_ ? reachedEnd_ : true;
}

std::unique_ptr<TarIndex> TarScanner::TakeIndex() { return std::move(index_); }

}  // namespace tolvane
