// Message digests from the platform's crypto (libcrypto on Linux, CNG on
// Windows): SHA-1 for the first package format's signatures, SHA-256 for
// catalogs and their hash trees.
//
// A Digester is fed in pieces and may be used again after each Finish. It is
// cheap to make (the platform's algorithm objects are set up once per
// process and shared), so a caller may make one per read. One thread at a
// time per Digester.
#ifndef TOLVANE_HOST_BASE_DIGEST_H_
#define TOLVANE_HOST_BASE_DIGEST_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {
namespace internal {
class PlatformDigest;
}  // namespace internal

enum class DigestAlgorithm { kSHA1, kSHA256 };

constexpr std::size_t kSHA1Length = 20;
constexpr std::size_t kSHA256Length = 32;

// The length in bytes of `algorithm`'s digests.
BASE_EXPORT std::size_t DigestLength(DigestAlgorithm algorithm);

class BASE_EXPORT Digester {
 public:
  explicit Digester(DigestAlgorithm algorithm);
  ~Digester();
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;

  DigestAlgorithm algorithm() const { return algorithm_; }

  void Update(const void* data, std::size_t length);
  // Writes the digest of everything fed since construction or the last
  // Finish to `out` (DigestLength bytes) and starts over. False, with `out`
  // untouched, if the platform's hash failed at any point since then.
  bool FinishInto(unsigned char* out);
  // As FinishInto, as a string; empty on failure.
  std::string Finish();

 private:
  // Starts the platform's hash if it is not running; false if it failed.
  bool Started();

  DigestAlgorithm algorithm_;
  std::unique_ptr<internal::PlatformDigest> impl_;
  bool started_ = false;
  bool ok_ = false;  // No failure since the hash started.
};

// The raw digest of `input`; empty if the platform's hash failed.
BASE_EXPORT std::string DigestString(DigestAlgorithm algorithm,
                                     StringPiece input);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_DIGEST_H_
