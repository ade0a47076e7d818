// The one open and read of a listed file during a load.
//
// Each file a load uses ("SIGN.json", "Manifest.xml" and every listed file)
// is opened once. Unless the host allows any file, the open file is judged
// before a byte of it is read (base::FileTrustCheck): one on another file
// system, or that is no regular file, counts as unreadable, and one that a
// user other than the process's own and root can write is refused.
//
// With checks on, the check hashes the file through that open file, and
// whatever the package then uses of the file is taken from the same pass:
// an archive's index is built from the blocks as they are hashed, the
// manifest's text is the bytes that were hashed, and the archive's loader
// serves from the same open file, within the length that was checked. A file
// renamed over or replaced afterwards changes nothing that is served; one
// written in place does (POSIX has no mandatory lock). Listed files open
// without write sharing where the platform allows it (Windows), so that no
// process can change a loaded archive there.
#ifndef TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_
#define TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/file_path.h"
#include "base/file_trust_check.h"
#include "tar/tar_scanner.h"

namespace tolvane {

// What the package does with a listed file besides checking it.
enum class ListedFileUse { kPlain, kArchive, kManifest };

// Larger documents are refused unread: nothing in a package needs them.
constexpr int64_t kMaxSignListLength = int64_t{64} << 20;
constexpr int64_t kMaxManifestLength = int64_t{16} << 20;

// Why a file the load opens cannot be used.
enum class OpenFault {
  kNone,
  kMissing,           // The open found nothing there.
  kNotOpened,         // The open failed otherwise (see OpenListedFile).
  kNotTried,          // Never opened: the load does not open this name.
  kUnreadable,        // It is there but does not open as a trusted regular
                      // file (also: not on the package's file system).
  kWritableByOthers,  // A user but the process's own and root can write it.
};

struct OpenedFile {
  base::File file;  // Open only when `fault` is kNone.
  OpenFault fault = OpenFault::kUnreadable;
};

// Opens a file of the package for reading, judged by `trust` unless that is
// null (the host allows any file). kNotOpened: the open failed for another
// reason than a missing file; whether something is there is not known.
OpenedFile OpenListedFile(const base::FilePath& path,
                          const base::FileTrustCheck* trust);

struct ListedFile {
  base::FilePath path;
  std::string signatureText;  // UTF-8.
  ListedFileUse use = ListedFileUse::kPlain;
  const base::FileTrustCheck* trust = nullptr;  // Null: any file will do.
};

// What the one who runs a check lets it do.
class CheckControl {
 public:
  // Set once the check's result is no longer wanted: it stops within one
  // block.
  virtual const std::atomic<bool>& cancelled() const = 0;
  // Whether the check may keep `more_bytes` beyond what it holds now for the
  // file's use (an archive's index); held until the result is taken.
  virtual bool MayHold(std::size_t more_bytes) = 0;
  // Gives back all that MayHold let the check keep.
  virtual void LetGoAll() = 0;
  // Tests hold up the thread that indexes a large archive beside its check
  // here, before it indexes each block.
  virtual void BeforeIndexingBlockForTesting() {}

 protected:
  ~CheckControl() = default;
};

// What the check of one listed file leaves for the load's walk.
struct CheckedFile {
  OpenFault fault = OpenFault::kUnreadable;  // Of the open.
  bool valid = false;   // The signature matched the bytes read.
  base::File file;      // Kept open for an archive whose check passed.
  int64_t checkedLength = 0;
  // An archive: the index of those bytes; none when the check was not let
  // hold it, and the archive is then indexed again from `file`.
  std::optional<TarScanner> scanner;
  std::string content;                // The manifest: those bytes.
  bool contentTooLarge = false;       // The manifest passed kMaxManifestLength.
};

// Opens `listed.path` and checks it against its signature text, reading it
// once; kMissing, opening nothing, when base::PathExists finds nothing there. With `control` (may be null), stops within one block once it is
// cancelled (the result is then not valid) and asks it before the index
// grows.
CheckedFile CheckListedFile(const ListedFile& listed, CheckControl* control);

enum class BoundedRead { kOk, kTooLarge, kFailed };
// Reads the whole of `file` into `*content` unless it holds more than
// `max_length` bytes, which are then not read.
BoundedRead ReadWholeFile(const base::File& file, int64_t max_length,
                          std::string* content);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_LISTED_FILE_CHECK_H_
