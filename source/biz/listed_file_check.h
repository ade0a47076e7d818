// The one open and read of a listed file during a load.
//
// Each listed file is opened once. With checks on, the check hashes it
// through that open file, and whatever the package then uses of the file is
// taken from the same pass: an archive's index is built from the blocks as
// they are hashed, the manifest's text is the bytes that were hashed, and the
// archive's loader serves from the same open file, within the length that
// was checked. A file renamed over or replaced afterwards changes nothing
// that is served. Listed files open without write sharing where the platform
// allows it (Windows), so that no process can change a loaded archive there.
#ifndef TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_
#define TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/file_path.h"
#include "tar/tar_scanner.h"

namespace tolvane {

// What the package does with a listed file besides checking it.
enum class ListedFileUse { kPlain, kArchive, kManifest };

// Larger documents are refused unread: nothing in a package needs them.
constexpr int64_t kMaxSignListLength = int64_t{64} << 20;
constexpr int64_t kMaxManifestLength = int64_t{16} << 20;

struct ListedFile {
  base::FilePath path;
  std::string signatureText;  // UTF-8.
  ListedFileUse use = ListedFileUse::kPlain;
};

// What the check of one listed file leaves for the load's walk.
struct CheckedFile {
  bool opened = false;  // False: the walk asks whether the file exists.
  bool valid = false;   // The signature matched the bytes read.
  base::File file;      // Kept open for an archive whose check passed.
  int64_t checkedLength = 0;
  std::optional<TarScanner> scanner;  // An archive: the index of those bytes.
  std::string content;                // The manifest: those bytes.
  bool contentTooLarge = false;       // The manifest passed kMaxManifestLength.
};

// Opens `listed.path` and checks it against its signature text, reading it
// once. Stops within one block once `*cancel` is set (the result is then
// not valid).
CheckedFile CheckListedFile(const ListedFile& listed,
                            const std::atomic<bool>* cancel);

// Opens a listed file for use without a check: the same single open.
base::File OpenListedFile(const base::FilePath& path);

enum class BoundedRead { kOk, kTooLarge, kFailed };
// Reads the whole of `file` into `*content` unless it holds more than
// `max_length` bytes, which are then not read.
BoundedRead ReadWholeFile(const base::File& file, int64_t max_length,
                          std::string* content);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_
