#include "biz/listed_file_check.h"

#include <new>
#include <utility>

#include "sign/file_signature.h"
#include "tar/tar_archive.h"

namespace tolvane {

base::File OpenListedFile(const base::FilePath& path) {
  return base::File(path, base::File::Sharing::kDenyWriters);
}

CheckedFile CheckListedFile(const ListedFile& listed,
                            const std::atomic<bool>* cancel) {
  CheckedFile checked;
  if (cancel != nullptr && cancel->load()) return checked;
  checked.file = OpenListedFile(listed.path);
  checked.opened = checked.file.IsValid();
  if (!checked.opened) return checked;

  BlockObserver observe;
  if (listed.use == ListedFileUse::kArchive) {
    checked.scanner.emplace(TarArchive::kRegularFileMask);
    TarScanner* scanner = &*checked.scanner;
    observe = [scanner](int64_t offset, const unsigned char* data,
                        std::size_t size) { scanner->Feed(offset, data, size); };
  } else if (listed.use == ListedFileUse::kManifest) {
    observe = [&checked](int64_t, const unsigned char* data, std::size_t size) {
      if (checked.contentTooLarge) return;
      if (static_cast<int64_t>(checked.content.size() + size) > kMaxManifestLength) {
        checked.contentTooLarge = true;
        checked.content = std::string();
        return;
      }
      checked.content.append(reinterpret_cast<const char*>(data), size);
    };
  }
  try {
    checked.valid = CheckFileSignature(checked.file, listed.signatureText,
                                       observe, cancel,
                                       &checked.checkedLength) ==
                    FileCheck::kValid;
  } catch (const std::bad_alloc&) {
    // Out of memory fails the check, like a file that cannot be read.
    checked.valid = false;
  }
  // Only an archive keeps its file: the manifest's bytes are in hand, and a
  // plain file is only checked.
  if (!checked.valid || listed.use != ListedFileUse::kArchive) {
    checked.file.Close();
    checked.scanner.reset();
  }
  if (!checked.valid) checked.content = std::string();
  return checked;
}

BoundedRead ReadWholeFile(const base::File& file, int64_t max_length,
                          std::string* content) {
  const int64_t length = file.GetLength();
  if (length < 0) return BoundedRead::kFailed;
  if (length > max_length) return BoundedRead::kTooLarge;
  std::string bytes;
  try {
    // One byte more than allowed tells a file that grew past the bound.
    bytes.resize(static_cast<std::size_t>(length) + 1);
  } catch (const std::bad_alloc&) {
    return BoundedRead::kFailed;
  }
  int64_t done = 0;
  for (;;) {
    const int64_t n = file.Read(done, bytes.data() + done,
                                bytes.size() - static_cast<std::size_t>(done));
    if (n < 0) return BoundedRead::kFailed;
    done += n;
    if (n == 0 || done == static_cast<int64_t>(bytes.size())) break;
  }
  if (done > max_length) return BoundedRead::kTooLarge;
  bytes.resize(static_cast<std::size_t>(done));
  *content = std::move(bytes);
  return BoundedRead::kOk;
}

}  // namespace tolvane
