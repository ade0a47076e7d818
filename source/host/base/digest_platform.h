// What each platform half of Digester provides (digest_openssl.cc,
// digest_win.cc): one running hash of one algorithm. Private to the base
// layer.
#ifndef TOLVANE_HOST_BASE_DIGEST_PLATFORM_H_
#define TOLVANE_HOST_BASE_DIGEST_PLATFORM_H_

#include <cstddef>
#include <memory>

#include "base/digest.h"

namespace base {
namespace internal {

class PlatformDigest {
 public:
  // A hash of `algorithm`, not yet started; never null.
  static std::unique_ptr<PlatformDigest> Create(DigestAlgorithm algorithm);
  virtual ~PlatformDigest() = default;

  // Each is false when the platform fails; the hash is then unusable until
  // the next Start.
  virtual bool Start() = 0;
  virtual bool Update(const void* data, std::size_t length) = 0;
  // Writes the digest to `out`; Start must come before more input.
  virtual bool Finish(unsigned char* out) = 0;
};

}  // namespace internal
}  // namespace base

#endif  // TOLVANE_HOST_BASE_DIGEST_PLATFORM_H_
