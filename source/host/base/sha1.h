// SHA-1 digests, from the platform's crypto (libcrypto on Linux, CNG on
// Windows).
#ifndef TOLVANE_HOST_BASE_SHA1_H_
#define TOLVANE_HOST_BASE_SHA1_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/base_export.h"
#include "base/string_types.h"

namespace base {

constexpr std::size_t kSHA1Length = 20;

// The raw 20-byte digest of `input`.
BASE_EXPORT std::string SHA1HashString(StringPiece input);

// A digest computed over data fed in pieces, for content too large to hold
// in memory at once.
class BASE_EXPORT SHA1Hasher {
 public:
  SHA1Hasher();
  ~SHA1Hasher();
  SHA1Hasher(const SHA1Hasher&) = delete;
  SHA1Hasher& operator=(const SHA1Hasher&) = delete;

  void Update(const void* data, std::size_t length);
  // The raw digest of everything fed so far. Call once; empty if the
  // platform's hash could not be set up.
  std::string Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SHA1_H_
