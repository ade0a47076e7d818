#include "sign/file_signature.h"

#include <memory>
#include <new>

#include "base/sha1.h"
#include "sign/sign_verify.h"

namespace tolvane {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Reads into a buffer that starts off a page boundary run far slower.
constexpr std::size_t kPageSize = 4096;
constexpr std::align_val_t kBufferAlignment{kPageSize};

struct AlignedDelete {
  void operator()(unsigned char* p) const {
    ::operator delete[](p, kBufferAlignment);
  }
};

}  // namespace

namespace {

using AlignedBuffer = std::unique_ptr<unsigned char[], AlignedDelete>;

// A block of the file read at once: the whole of a small file, with a byte
// to spare so that the read that takes it finds its end, in whole pages.
std::size_t BlockSizeFor(int64_t length) {
  if (length >= static_cast<int64_t>(kBlockSize)) return kBlockSize;
  return (static_cast<std::size_t>(length) + kPageSize) / kPageSize * kPageSize;
}

AlignedBuffer NewBlockBuffer(std::size_t size) {
  return AlignedBuffer(new (kBufferAlignment, std::nothrow) unsigned char[size]);
}

// Tells the observer that no block follows, on every way out once a block
// was shown, so that it is done with the buffers before they go.
class EndOfBlocks {
 public:
  explicit EndOfBlocks(const BlockObserver& observe) : observe_(observe) {}
  ~EndOfBlocks() {
    if (shown_) observe_(offset_, nullptr, 0);
  }
  void Shown(int64_t end) {
    shown_ = true;
    offset_ = end;
  }

 private:
  const BlockObserver& observe_;
  bool shown_ = false;
  int64_t offset_ = 0;
};

}  // namespace

FileCheck CheckFileSignature(const base::File& file,
                             const std::string& signatureText,
                             const BlockObserver& observe,
                             const std::atomic<bool>* cancel,
                             int64_t* checked_length) {
  *checked_length = 0;
  if (signatureText.empty() || !file.IsValid()) return FileCheck::kInvalid;
  const int64_t length = file.GetLength();
  if (length < 0) return FileCheck::kInvalid;
  if (length >= kMaxCheckedFileLength) return FileCheck::kTooLarge;
  // An observer gets two buffers in turn, so that it may go on with one
  // block while the next is read and hashed.
  const std::size_t block = BlockSizeFor(length);
  AlignedBuffer buffers[2] = {NewBlockBuffer(block),
                              observe ? NewBlockBuffer(block) : AlignedBuffer()};
  if (!buffers[0] || (observe && !buffers[1])) return FileCheck::kInvalid;
  base::SHA1Hasher hasher;
  // Declared after the buffers, so that it ends the observer's work first.
  EndOfBlocks end_of_blocks(observe);
  int64_t offset = 0;
  for (int turn = 0;; turn = observe ? 1 - turn : 0) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
      return FileCheck::kCancelled;
    unsigned char* buffer = buffers[turn].get();
    const int64_t n = file.Read(offset, buffer, block);
    if (n < 0) return FileCheck::kInvalid;
    if (n == 0) break;
    // A file that grows while it is read must not take the check past the
    // bound either.
    if (offset + n >= kMaxCheckedFileLength) return FileCheck::kTooLarge;
    hasher.Update(buffer, static_cast<std::size_t>(n));
    if (observe) {
      observe(offset, buffer, static_cast<std::size_t>(n));
      end_of_blocks.Shown(offset + n);
    }
    offset += n;
    *checked_length = offset;
    // A read comes short only at the end of the file.
    if (static_cast<std::size_t>(n) < block) break;
  }
  if (offset == 0) return FileCheck::kInvalid;
  return RSASignVerifyDigest(hasher.Finish(), signatureText) ? FileCheck::kValid
                                                             : FileCheck::kInvalid;
}

bool VerifyFileSignature(const base::FilePath& path,
                         const std::string& signatureText) {
  const base::File file(path);
  int64_t checked_length = 0;
  return CheckFileSignature(file, signatureText, nullptr, nullptr,
                            &checked_length) == FileCheck::kValid;
}

}  // namespace tolvane
