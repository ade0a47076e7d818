/*
 * Reads a PEM private key through OpenSSL and signs SHA-1 digests with it under PKCS #1 v1.5
 * padding. Load accepts an RSA key only and gives the EVP_PKEY to a Key, whose destructor frees
 * it. SignDigest opens a new context on that key for each signature, so no signing state is kept
 * between calls.
 */
#include "authoring/package_signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;

class PackageSigner::Key {
 public:
  explicit Key(EVP_PKEY* pkey) : pkey_(pkey) {}
  ~Key() { EVP_PKEY_free(pkey_); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  EVP_PKEY* get() const { return pkey_; }

 private:
  EVP_PKEY* pkey_;
};

void PackageSigner::KeyDeleter::operator()(Key* key) const { delete key; }

Status PackageSigner::Load(const std::string& pem,
                           std::unique_ptr<PackageSigner>* signer) {
  signer->reset();
  // The BIO reads from the memory of `pem` without copying it, so `pem` must outlive the BIO.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr)
    return Status::Error(Code::kResourceExhausted, "out of memory");
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (pkey == nullptr)
    return Status::Error(Code::kInvalidArgument, "no PEM private key in it");
  // The Key owns `pkey` from here on, so the refusal of a non-RSA key below frees it too.
  KeyPtr key(new Key(pkey));
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA)
    return Status::Error(Code::kInvalidArgument, "the key is not an RSA key");
  signer->reset(new PackageSigner(std::move(key)));
  return Status::OK();
}

std::optional<std::string> PackageSigner::SignDigest(
    const std::string& sha1Digest) const {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->get(), nullptr);
  if (ctx == nullptr) return std::nullopt;
  std::optional<std::string> signature;
  size_t length = 0;
  const auto* digest = reinterpret_cast<const unsigned char*>(sha1Digest.data());
  // The first EVP_PKEY_sign has no buffer and only reports the largest length; the second writes
  // and sets `length` to the bytes used.
  if (EVP_PKEY_sign_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
      EVP_PKEY_sign(ctx, nullptr, &length, digest, sha1Digest.size()) == 1) {
    std::string out(length, '\0');
    if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                      digest, sha1Digest.size()) == 1) {
      out.resize(length);
      signature = std::move(out);
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return signature;
}

}  // namespace tolvane::authoring
