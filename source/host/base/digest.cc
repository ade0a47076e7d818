#include "base/digest.h"

#include "base/digest_platform.h"
#include "base/sha1.h"
#include "base/sha256.h"

namespace base {

std::size_t DigestLength(DigestAlgorithm algorithm) {
  return algorithm == DigestAlgorithm::kSHA1 ? kSHA1Length : kSHA256Length;
}

Digester::Digester(DigestAlgorithm algorithm)
    : algorithm_(algorithm),
      impl_(internal::PlatformDigest::Create(algorithm)) {}

Digester::~Digester() = default;

// The platform's hash starts at the first input after construction or a
// Finish, not at the Finish itself: a Digester made for one digest then
// sets up one platform hash, not two.
bool Digester::Started() {
  if (!started_) {
    ok_ = impl_->Start();
    started_ = true;
  }
  return ok_;
}

void Digester::Update(const void* data, std::size_t length) {
  if (length > 0 && Started()) ok_ = impl_->Update(data, length);
}

bool Digester::FinishInto(unsigned char* out) {
  // Into a buffer of its own, so that `out` stays as it was on failure.
  unsigned char digest[kSHA256Length];
  const bool done = Started() && impl_->Finish(digest);
  started_ = false;
  if (!done) return false;
  for (std::size_t i = 0; i < DigestLength(algorithm_); ++i) out[i] = digest[i];
  return true;
}

std::string Digester::Finish() {
  std::string digest(DigestLength(algorithm_), '\0');
  if (!FinishInto(reinterpret_cast<unsigned char*>(&digest[0]))) return {};
  return digest;
}

std::string DigestString(DigestAlgorithm algorithm, StringPiece input) {
  Digester digester(algorithm);
  digester.Update(input.data(), input.size());
  return digester.Finish();
}

std::string SHA1HashString(StringPiece input) {
  return DigestString(DigestAlgorithm::kSHA1, input);
}

std::string SHA256HashString(StringPiece input) {
  return DigestString(DigestAlgorithm::kSHA256, input);
}

}  // namespace base
