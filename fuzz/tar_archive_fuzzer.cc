// Arbitrary bytes as a tar archive file: open and scan it with every type
// and with regular files only, then read every indexed member and check what
// the index promises. The scan's result and index are also compared with a
// plain model of the format, kept here as simple as possible.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "tar/tar_archive.h"

namespace {

// Exclusive bound, matching Octal's largest accepted value, 2147483647.
constexpr int64_t kMaxMemberSize = int64_t{1} << 31;
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kMaxNameLength = 100;

using tolvane::fuzz::Check;

struct ModelEntry {
  uint64_t dataOffset;
  int64_t size;
  int32_t type;
};

struct Model {
  bool scanned = true;  // What Open returns.
  std::map<std::string, ModelEntry> index;
};

// The octal rule: skip non-digits, then take digits, within `width` bytes.
// Larger than a signed 32-bit number: none (the archive is refused).
bool Octal(const unsigned char* field, std::size_t width, int64_t* value) {
  // A field without octal digits passes as 0.
  std::size_t i = 0;
  while (i < width && (field[i] < '0' || field[i] > '7')) ++i;
  *value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i)
    *value = *value * 8 + (field[i] - '0');
  // At most 12 digits are read, 36 bits, so the sum cannot overflow before this test. Octal
  // 17777777777 is the largest value accepted.
  return *value <= std::numeric_limits<int32_t>::max();
}

bool Selected(unsigned char type, int32_t mask) {
  if (mask == tolvane::TarArchive::kAllTypes) return true;
  // A zero type byte counts as a regular file. The range test below keeps the shift within 0 to 7:
  // '5' tests bit 5, mask value 32.
  if (type == 0) type = '0';
  return type >= '0' && type <= '7' && (mask & (1 << (type - '0'))) != 0;
}

// Walks header by header. A tail shorter than a block ends the scan without failure, so an empty
// file scans well. A bad header fails it, but the members found before stay in the index.
Model Scan(const std::string& bytes, int32_t mask) {
  Model model;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t offset = 0; offset + kBlockSize <= bytes.size();) {
    const unsigned char* block = data + offset;
    int64_t sum = 0;
    // The checksum field itself, bytes 148 to 155, counts as eight spaces.
    for (std::size_t i = 0; i < kBlockSize; ++i)
      sum += (i >= 148 && i < 156) ? ' ' : block[i];
    bool zero = true;
    for (std::size_t i = 0; i < kBlockSize; ++i) zero = zero && block[i] == 0;
    // Must come before the checksum test: a zero block sums to 256 but its field reads 0, so the
    // end marker would be refused as a bad header.
    if (zero) break;
    int64_t checksum = 0, size = 0;
    if (!Octal(block + 148, 8, &checksum) || checksum != sum ||
        !Octal(block + 124, 12, &size)) {
      model.scanned = false;
      break;
    }
    // The size is parsed for unselected types too, as the step to the next header needs it.
    if (Selected(block[156], mask)) {
      std::string name(reinterpret_cast<const char*>(block), kMaxNameLength);
      name.resize(name.find('\0') == std::string::npos ? kMaxNameLength
                                                         : name.find('\0'));
      // emplace keeps the first member of a name. The type is stored as the raw byte, so 0 stays 0
      // here, and data running past the end of the file does not keep a member out.
      model.index.emplace(name, ModelEntry{offset + kBlockSize, size, block[156]});
    }
    // Rounds the data up to whole blocks: size 513 gives 1024, so with the header the offset moves
    // by 1536; size 0 moves it by 512.
    offset += kBlockSize + (static_cast<uint64_t>(size) + kBlockSize - 1) /
                               kBlockSize * kBlockSize;
  }
  return model;
}

void CheckAgainstModel(const tolvane::TarArchive& archive, bool opened,
                       const std::string& bytes, int32_t mask) {
  const Model model = Scan(bytes, mask);
  Check(opened == model.scanned, "Open's result differs from the format's");
  // Equal counts, together with the lookup of each name below, also reveal members that the
  // archive missed.
  Check(archive.MemberCount() == model.index.size(),
        "indexed another number of members than the format holds");
  archive.ForEachMember([&](std::string_view view, const tolvane::TarEntry& entry) {
    const std::string name(view);
    const auto it = model.index.find(name);
    Check(it != model.index.end(), "indexed a name the format does not give");
    Check(entry.dataOffset == it->second.dataOffset &&
              entry.size == it->second.size && entry.type == it->second.type,
          "indexed another member than the first of its name");
  });
}

void ScanAndReadAll(const std::string& path, const std::string& content,
                    int32_t type_mask) {
  const std::size_t file_size = content.size();
  tolvane::TarArchive archive;
  const bool opened = archive.Open(path, type_mask);
  // Holds even when Open returned false: a refused header must still leave the file open, with the
  // earlier members indexed and readable.
  Check(archive.IsOpen(), "a readable file was left closed");
  CheckAgainstModel(archive, opened, content, type_mask);
  const std::size_t indexed = archive.MemberCount();
  if (archive.IsOpen()) {
    Check(!archive.Open(path, type_mask), "Open of an open archive succeeded");
    Check(archive.MemberCount() == indexed, "second Open changed the index");
  }
  archive.ForEachMember([&](std::string_view view, const tolvane::TarEntry& entry) {
    const std::string name(view);
    Check(archive.NameOf(entry) == view, "index key differs from the entry's name");
    Check(name.size() <= kMaxNameLength, "name longer than 100 bytes");
    Check(name.find('\0') == std::string::npos, "name holds a zero byte");
    Check(entry.size >= 0 && entry.size < kMaxMemberSize, "size out of range");
    Check(entry.dataOffset % kBlockSize == 0 && entry.dataOffset >= kBlockSize,
          "data offset not just behind a header block");
    // Compares addresses, so Find must return the very entry being visited, not an equal one.
    Check(archive.Contains(name) && archive.Find(name) == &entry,
          "indexed name not found");

    // A marker value, so that a failed read which clears or partly fills the output is noticed.
    std::string bytes = "previous";
    if (archive.ReadMember(entry, &bytes)) {
      Check(bytes.size() == static_cast<std::size_t>(entry.size),
            "read returned another size than the member's");
      Check(entry.dataOffset + static_cast<uint64_t>(entry.size) <= file_size,
            "read succeeded past the end of the file");
    } else {
      Check(bytes == "previous", "failed read changed the output");
    }
  });
  archive.Close();
  Check(archive.MemberCount() == 0, "Close left entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto path = tolvane::fuzz::ScratchDir() / "archive.tar";
  // Replaces the previous input's file. Both passes below read it, and each closes its archive
  // before the next input overwrites it.
  tolvane::fuzz::WriteBytes(path, bytes);
  ScanAndReadAll(path.string(), bytes, tolvane::TarArchive::kAllTypes);
  ScanAndReadAll(path.string(), bytes, tolvane::TarArchive::kRegularFileMask);
  return 0;
}
