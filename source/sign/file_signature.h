// The signature check of a file on disk, hashed in blocks as it is read so
// that memory does not grow with the file's size. The check reads through a
// file the caller opened and keeps, and shows each block to the caller, so
// that what is used afterwards (an archive's index, the manifest's text) is
// made of the very bytes that were checked.
#ifndef TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_
#define TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/file.h"
#include "base/file_path.h"

namespace tolvane {

enum class FileCheck {
  kValid,       // The signature is valid for the file's bytes.
  kInvalid,     // Empty file or text, unreadable, or another signature.
  kTooLarge,    // 2^32 bytes or more: rejected before any byte is hashed.
  kCancelled,   // `cancel` was set; the outcome is unknown.
};

// Files this large or larger are never hashed.
constexpr int64_t kMaxCheckedFileLength = int64_t{1} << 32;

// Sees each block as it is hashed: its offset in the file and its bytes.
// The bytes of a block stay as they are until the call for the next block
// returns, so an observer may go on working on a block on another thread
// until it is given the next one. Once blocks were shown, a last call
// with no bytes (null, 0) ends them, on every way out of the check: the
// observer must be done with every block when that call returns.
using BlockObserver =
    std::function<void(int64_t offset, const unsigned char* data, std::size_t size)>;

// Checks `signatureText` against the bytes of `file` from its start to its
// end, passing each block to `observe` (when not null) after hashing it.
// Stops within one block once `*cancel` (when not null) is set. On return
// `*checked_length` holds the number of bytes hashed.
FileCheck CheckFileSignature(const base::File& file,
                             const std::string& signatureText,
                             const BlockObserver& observe,
                             const std::atomic<bool>* cancel,
                             int64_t* checked_length);

// The same for a file named by path, opened here for this check alone:
// true for kValid only.
bool VerifyFileSignature(const base::FilePath& path,
                         const std::string& signatureText);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_FILE_SIGNATURE_H_
