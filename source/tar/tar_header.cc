#include "tar/tar_header.h"

#include <cstring>
#include <limits>
#include <optional>

#include "tar/member_name_hash.h"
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
// The checksum a header can record: the checksum field alone counts eight
// spaces, and the other bytes at most 255 each.
constexpr int64_t kLeastChecksum = kChecksumFieldByte * kChecksumWidth;
constexpr int64_t kMostChecksum =
    kLeastChecksum + (kTarBlockSize - static_cast<int64_t>(kChecksumWidth)) * 255;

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
  for (int64_t i = 0; i < kTarBlockSize; ++i) sum += block[i];
  return sum;
}

// The header's checksum from the sum of its bytes: the checksum field counts
// as spaces, whatever it holds.
int64_t HeaderChecksum(const unsigned char* block, int64_t byte_sum) {
  for (std::size_t i = 0; i < kChecksumWidth; ++i)
    byte_sum += static_cast<int64_t>(kChecksumFieldByte) - block[kChecksumOffset + i];
  return byte_sum;
}

int32_t TypeMaskBit(uint8_t type_flag) {
  if (type_flag == 0) return TarArchive::kRegularFileMask;
  if (type_flag < '0' || type_flag > '7') return 0;
  return int32_t{1} << (type_flag - '0');
}

}  // namespace

HeaderCheck CheckHeaderBlock(const unsigned char* block) {
  HeaderCheck check;
  const int64_t byte_sum = ByteSum(block);
  if (byte_sum == 0) return check;  // The end marker.
  const std::optional<int32_t> checksum =
      ParseOctal(block + kChecksumOffset, kChecksumWidth);
  if (!checksum || *checksum != HeaderChecksum(block, byte_sum)) {
    check.kind = HeaderCheck::Kind::kBadChecksum;
    return check;
  }
  const std::optional<int32_t> size = ParseOctal(block + kSizeOffset, kSizeWidth);
  if (!size) {
    check.kind = HeaderCheck::Kind::kSizeTooLarge;
    return check;
  }
  check.kind = HeaderCheck::Kind::kHeader;
  check.size = *size;
  check.type = block[kTypeFlagOffset];
  const char* name = reinterpret_cast<const char*>(block + kNameOffset);
  const void* zero = std::memchr(name, '\0', kNameWidth);
  check.name = std::string_view(
      name, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - name)
                 : kNameWidth);
  return check;
}

bool PassesTypeFilter(uint8_t type, int32_t type_mask) {
  return type_mask == TarArchive::kAllTypes || (TypeMaskBit(type) & type_mask) != 0;
}

void SiftHeaders(int64_t offset, const unsigned char* data, std::size_t size,
                 int32_t type_mask, SiftedHeaders* out) {
  out->begin = offset;
  out->end = offset + static_cast<int64_t>(size);
  out->headers.clear();
  out->names.clear();
  for (std::size_t at = 0; at + kTarBlockSize <= size; at += kTarBlockSize) {
    const unsigned char* block = data + at;
    // Most blocks of member data fail at their checksum field alone, which
    // costs less than summing them.
    const std::optional<int32_t> recorded =
        ParseOctal(block + kChecksumOffset, kChecksumWidth);
    if (!recorded || *recorded < kLeastChecksum || *recorded > kMostChecksum)
      continue;
    const HeaderCheck check = CheckHeaderBlock(block);
    if (check.kind != HeaderCheck::Kind::kHeader) continue;
    SiftedHeaders::Header header{offset + static_cast<int64_t>(at), check.size,
                                 check.type, 0, 0, 0};
    if (PassesTypeFilter(check.type, type_mask)) {
      header.nameLength = static_cast<uint8_t>(check.name.size());
      header.nameAt = static_cast<uint32_t>(out->names.size());
      header.nameHash = HashMemberName(check.name);
      out->names.append(check.name);
    }
    out->headers.push_back(header);
  }
}

}  // namespace tolvane
