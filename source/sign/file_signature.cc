#include "sign/file_signature.h"

#include <memory>
#include <new>

#include "base/sha1.h"
#include "sign/sign_verify.h"

namespace tolvane {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Reads into a buffer that starts off a page boundary run far slower.
constexpr std::align_val_t kBufferAlignment{4096};

struct AlignedDelete {
  void operator()(unsigned char* p) const {
    ::operator delete[](p, kBufferAlignment);
  }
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
  std::unique_ptr<unsigned char[], AlignedDelete> buffer(
      new (kBufferAlignment, std::nothrow) unsigned char[kBlockSize]);
  if (!buffer) return FileCheck::kInvalid;
  base::SHA1Hasher hasher;
  int64_t offset = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
      return FileCheck::kCancelled;
    const int64_t n = file.Read(offset, buffer.get(), kBlockSize);
    if (n < 0) return FileCheck::kInvalid;
    if (n == 0) break;
    // A file that grows while it is read must not take the check past the
    // bound either.
    if (offset + n >= kMaxCheckedFileLength) return FileCheck::kTooLarge;
    hasher.Update(buffer.get(), static_cast<std::size_t>(n));
    if (observe) observe(offset, buffer.get(), static_cast<std::size_t>(n));
    offset += n;
    *checked_length = offset;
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
