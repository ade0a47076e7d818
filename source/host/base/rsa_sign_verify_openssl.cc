#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/rsa_sign_verify_platform.h"

namespace base {
namespace internal {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> LoadPublicKey(const std::string& pem) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
  return key;
}

// A verifier for a key: a context set up for RSASSA-PKCS1-v1_5 with the
// digest `algorithm`, copied for each verification; null if it cannot be
// set up.
std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> NewVerifier(DigestAlgorithm algorithm,
                                                       EVP_PKEY* key) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  const EVP_MD* md = algorithm == DigestAlgorithm::kSHA1 ? EVP_sha1() : EVP_sha256();
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)
    return nullptr;
  return ctx;
}

// Reading a PEM key through libcrypto's decoders costs ten times a
// verification, and setting a verifier up looks the algorithms up under
// libcrypto's locks, which the threads checking a load's files at once
// would queue on. A process checks against one key, so each key read is
// kept with a verifier set up for it and a digest, to be copied, and found
// again without a lock. Never destroyed (libcrypto may be gone before static
// objects at exit); a process reads very few keys.
class VerifierCache {
 public:
  static VerifierCache& Get() {
    static VerifierCache* const cache = new VerifierCache();
    return *cache;
  }

  // The verifier of the key `pem` holds for `algorithm`, valid for the
  // process's life; null if it holds none.
  const EVP_PKEY_CTX* VerifierFor(DigestAlgorithm algorithm, const std::string& pem) {
    if (const EVP_PKEY_CTX* known = Find(algorithm, pem)) return known;
    // Read under the lock: the threads that check a load's first files all
    // ask at once, and one reading serves them all sooner than each its own.
    std::lock_guard<std::mutex> hold(adding_);
    if (const EVP_PKEY_CTX* known = Find(algorithm, pem)) return known;
    std::unique_ptr<EVP_PKEY, PkeyFree> key = LoadPublicKey(pem);
    if (!key) return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> verifier =
        NewVerifier(algorithm, key.get());
    if (!verifier) return nullptr;
    auto* entry = new Entry{algorithm, pem, std::move(key), std::move(verifier),
                            latest_.load()};
    latest_.store(entry, std::memory_order_release);
    return entry->verifier.get();
  }

 private:
  struct Entry {
    const DigestAlgorithm algorithm;
    const std::string pem;
    const std::unique_ptr<EVP_PKEY, PkeyFree> key;
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> verifier;
    const Entry* const older;
  };

  const EVP_PKEY_CTX* Find(DigestAlgorithm algorithm, const std::string& pem) const {
    for (const Entry* entry = latest_.load(std::memory_order_acquire);
         entry != nullptr; entry = entry->older)
      if (entry->algorithm == algorithm && entry->pem == pem)
        return entry->verifier.get();
    return nullptr;
  }

  std::mutex adding_;
  std::atomic<const Entry*> latest_{nullptr};
};

int Verify(DigestAlgorithm algorithm, const std::string& public_key_pem,
           const std::string& digest, const std::string& signature) {
  const EVP_PKEY_CTX* const verifier =
      VerifierCache::Get().VerifierFor(algorithm, public_key_pem);
  if (verifier == nullptr) return -1;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_dup(verifier));
  if (!ctx) return -1;
  const int result = EVP_PKEY_verify(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
      signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
      digest.size());
  return result == 1 ? 1 : 0;
}

}  // namespace

int VerifyRsaPkcs1(DigestAlgorithm algorithm, const std::string& public_key_pem,
                   const std::string& digest, const std::string& signature) {
  // libcrypto is shared with the host: drop the errors a failed check
  // queues, and only those, so the host's own next call does not see them.
  ERR_set_mark();
  const int result = Verify(algorithm, public_key_pem, digest, signature);
  ERR_pop_to_mark();
  return result;
}

}  // namespace internal
}  // namespace base
