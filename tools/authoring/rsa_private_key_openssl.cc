/*
 * Implements the key class on OpenSSL's EVP interface. LoadKey parses the PEM text and lets only
 * RSA keys through, so the signing methods can rely on the type of the key they share. SignDigest
 * signs a finished digest and does no hashing of its own.
 */
#include "authoring/rsa_private_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace tolvane::authoring {

// Sole owner of one EVP_PKEY reference, released on destruction. The pointer may be null, which
// EVP_PKEY_free accepts, so LoadKey can wrap a parse result before testing it.
class RsaPrivateKey::Key {
 public:
  explicit Key(EVP_PKEY* pkey) : pkey_(pkey) {}
  ~Key() { EVP_PKEY_free(pkey_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  EVP_PKEY* get() const { return pkey_; }

 private:
  EVP_PKEY* pkey_;
};

void RsaPrivateKey::KeyDelete::operator()(Key* key) const { delete key; }

base::Status RsaPrivateKey::LoadKey(const std::string& pem, KeyHandle* key) {
  // The BIO reads the text in place without copying it, so `pem` has to stay alive until BIO_free.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr)
    return base::Status::Error(base::Status::Code::kResourceExhausted, "out of memory");
  KeyHandle loaded(new Key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)));
  BIO_free(bio);
  if (loaded->get() == nullptr) return Refused("no PEM private key in it");
  if (EVP_PKEY_get_base_id(loaded->get()) != EVP_PKEY_RSA)
    return Refused("the key is not an RSA key");
  *key = std::move(loaded);
  return base::Status::OK();
}

std::size_t RsaPrivateKey::SignatureLength() const {
  return static_cast<std::size_t>(EVP_PKEY_get_size(key_->get()));
}

std::optional<std::string> RsaPrivateKey::SignDigest(base::DigestAlgorithm algorithm,
                                                     const std::string& digest) const {
  if (digest.size() != base::DigestLength(algorithm)) return std::nullopt;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->get(), nullptr);
  if (ctx == nullptr) return std::nullopt;
  const EVP_MD* md =
      algorithm == base::DigestAlgorithm::kSHA1 ? EVP_sha1() : EVP_sha256();
  const auto* input = reinterpret_cast<const unsigned char*>(digest.data());
  std::string signature(SignatureLength(), '\0');
  std::size_t length = signature.size();
  // The order matters: padding and digest can be set only after sign_init. Naming the digest makes
  // OpenSSL put its algorithm identifier in front of the hash inside the padding. The first
  // failure skips the rest, and the context is freed either way.
  const bool ok =
      EVP_PKEY_sign_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
      EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(&signature[0]), &length,
                    input, digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return std::nullopt;
  signature.resize(length);
  return signature;
}

}  // namespace tolvane::authoring
