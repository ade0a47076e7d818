#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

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

int Verify(DigestAlgorithm algorithm, const std::string& public_key_pem,
           const std::string& digest, const std::string& signature) {
  auto key = LoadPublicKey(public_key_pem);
  if (!key) return -1;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(
          ctx.get(),
          algorithm == DigestAlgorithm::kSHA1 ? EVP_sha1() : EVP_sha256()) != 1)
    return -1;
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
