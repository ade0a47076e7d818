/*
 * Builds tar headers, and whole small archives in memory. MakeTarHeader fills one 512-byte block
 * and checks none of its arguments; AddHeader checks them for TarWriter and appends the block to
 * bytes_. AddFile adds data and padding after it, AddEntry adds nothing more, and Finish supplies
 * the end blocks.
 */
#include "authoring/tar_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tolvane::authoring {
namespace {

constexpr std::size_t kBlockSize = 512;
// In octal this is 17777777777, eleven digits, which just fills the 12-byte size field with its
// NUL.
constexpr std::size_t kMaxMemberSize = (std::size_t{1} << 31) - 1;

// Width 8 and value 0644 give "0000644" and a NUL. A value with too many digits would lose its
// last ones.
void PutOctal(char* field, std::size_t width, uint64_t value) {
  // width - 1 digits, then a NUL terminator.
  std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
}

}  // namespace

std::string MakeTarHeader(const std::string& name, char type_flag,
                          std::size_t size) {
  std::string header(kBlockSize, '\0');
  char* block = header.data();
  // A name of 100 bytes fills the field and has no NUL after it; a shorter one is ended by the
  // block's zeros.
  std::memcpy(block, name.data(), name.size() < 100 ? name.size() : 100);
  PutOctal(block + 100, 8, 0644);
  PutOctal(block + 108, 8, 0);
  PutOctal(block + 116, 8, 0);
  PutOctal(block + 124, 12, size);
  PutOctal(block + 136, 12, 0);
  block[156] = type_flag;
  std::memcpy(block + 257, "ustar", 6);
  std::memcpy(block + 263, "00", 2);
  // The checksum is taken with its own field as eight spaces, so every other field must be set
  // before the sum.
  std::memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char byte : header) sum += byte;
  std::snprintf(block + 148, 8, "%06o", sum);  // Six digits, NUL, space.
  block[155] = ' ';
  return header;
}

bool TarWriter::AddHeader(const std::string& name, char type_flag,
                          std::size_t size) {
  // A refused entry leaves bytes_ as it was, so adding can go on.
  if (name.empty() || name.size() > kMaxNameLength || size > kMaxMemberSize)
    return false;
  bytes_ += MakeTarHeader(name, type_flag, size);
  return true;
}

bool TarWriter::AddFile(const std::string& name, const std::string& data) {
  if (!AddHeader(name, '0', data.size())) return false;
  bytes_ += data;
  bytes_.append((kBlockSize - data.size() % kBlockSize) % kBlockSize, '\0');
  return true;
}

bool TarWriter::AddEntry(const std::string& name, char type_flag) {
  return AddHeader(name, type_flag, 0);
}

// Returns a copy and leaves bytes_ without end blocks, so more members can be added afterwards.
std::string TarWriter::Finish() const {
  return bytes_ + std::string(2 * kBlockSize, '\0');
}

}  // namespace tolvane::authoring
