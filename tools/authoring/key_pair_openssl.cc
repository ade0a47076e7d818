/*
 * Makes an RSA-2048 key with OpenSSL, writes both halves as PEM into memory BIOs and copies the
 * strings out.
 */
#include "authoring/key_pair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace tolvane::authoring {
namespace {

std::string DrainBio(BIO* bio) {
  char* data = nullptr;
  // The pointer is into the BIO's own buffer, so the bytes must be copied before the BIO is freed.
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length))
                    : std::string();
}

}  // namespace

std::optional<KeyPair> GenerateKeyPair() {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  if (pkey == nullptr) return std::nullopt;
  KeyPair pair;
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  // The order keeps a null BIO from the writers. No cipher is given, so the private key is written
  // unencrypted.
  const bool ok = priv != nullptr && pub != nullptr &&
                  PEM_write_bio_PrivateKey(priv, pkey, nullptr, nullptr, 0,
                                           nullptr, nullptr) == 1 &&
                  PEM_write_bio_PUBKEY(pub, pkey) == 1;
  if (ok) {
    pair.privateKeyPem = DrainBio(priv);
    pair.publicKeyPem = DrainBio(pub);
  }
  // Success and failure both pass here; BIO_free accepts null.
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(pkey);
  if (!ok) return std::nullopt;
  return pair;
}

}  // namespace tolvane::authoring
