#include "sign/file_signature.h"

#include <cstdint>
#include <memory>
#include <new>

#include "base/file.h"
#include "base/sha1.h"
#include "sign/sign_verify.h"

namespace tolvane {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;
// Reads into a buffer that starts off a page boundary run far slower.
constexpr std::align_val_t kBufferAlignment{4096};

struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, kBufferAlignment); }
};

}  // namespace

bool VerifyFileSignature(const base::FilePath& path,
                         const std::string& signatureText) {
  if (signatureText.empty()) return false;
  base::File file(path);
  if (!file.IsValid()) return false;
  std::unique_ptr<char[], AlignedDelete> buffer(
      new (kBufferAlignment, std::nothrow) char[kBlockSize]);
  if (!buffer) return false;
  base::SHA1Hasher hasher;
  int64_t offset = 0;
  for (;;) {
    const int64_t n = file.Read(offset, buffer.get(), kBlockSize);
    if (n < 0) return false;
    if (n == 0) break;
    hasher.Update(buffer.get(), static_cast<std::size_t>(n));
    offset += n;
  }
  if (offset == 0) return false;
  return RSASignVerifyDigest(hasher.Finish(), signatureText);
}

}  // namespace tolvane
