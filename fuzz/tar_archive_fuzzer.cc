// Arbitrary bytes as a tar archive file: open and scan it with every type
// and with regular files only, then read every indexed member and check what
// the index promises.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tar/tar_archive.h"

namespace {

constexpr int64_t kMaxMemberSize = int64_t{1} << 31;
constexpr uint32_t kBlockSize = 512;
constexpr std::size_t kMaxNameLength = 100;

using tolvane::fuzz::Check;

void ScanAndReadAll(const std::string& path, std::size_t file_size,
                    int32_t type_mask) {
  tolvane::TarArchive archive;
  archive.Open(path, type_mask);
  const std::size_t indexed = archive.index().size();
  if (archive.IsOpen()) {
    Check(!archive.Open(path, type_mask), "Open of an open archive succeeded");
    Check(archive.index().size() == indexed, "second Open changed the index");
  }
  for (const auto& [name, entry] : archive.index()) {
    Check(name == entry.name, "index key differs from the entry's name");
    Check(name.size() <= kMaxNameLength, "name longer than 100 bytes");
    Check(name.find('\0') == std::string::npos, "name holds a zero byte");
    Check(entry.size >= 0 && entry.size < kMaxMemberSize, "size out of range");
    Check(entry.dataOffset % kBlockSize == 0 && entry.dataOffset >= kBlockSize,
          "data offset not just behind a header block");
    Check(archive.Contains(name) && archive.Find(name) == &entry,
          "indexed name not found");

    std::string bytes = "previous";
    if (archive.ReadMember(entry, &bytes)) {
      Check(bytes.size() == static_cast<std::size_t>(entry.size),
            "read returned another size than the member's");
      Check(entry.dataOffset + static_cast<uint64_t>(entry.size) <= file_size,
            "read succeeded past the end of the file");
    } else {
      Check(bytes == "previous", "failed read changed the output");
    }
  }
  archive.Close();
  Check(archive.index().empty(), "Close left entries");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto path = tolvane::fuzz::ScratchDir() / "archive.tar";
  tolvane::fuzz::WriteBytes(path, bytes);
  ScanAndReadAll(path.string(), size, tolvane::TarArchive::kAllTypes);
  ScanAndReadAll(path.string(), size, tolvane::TarArchive::kRegularFileMask);
  return 0;
}
