/*
 * Checks an RSA PKCS#1 v1.5 signature over a file's SHA-1 digest. FromPublicKeyPem parses the key
 * once and keeps it; each Verify then opens the file, digests it block by block and checks the
 * signature against that digest, with a buffer and contexts of its own per call.
 */
#include "bare_signature_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdlib>

namespace tolvane::bench {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
// aligned_alloc wants a size that is a multiple of the alignment: 1 MiB is 256 pages of 4096
// bytes.
constexpr std::size_t kPageSize = 4096;

struct FreeDelete {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

struct BareSignatureCheck::Key {
  ~Key() { EVP_PKEY_free(pkey); }
  EVP_PKEY* pkey = nullptr;
};

std::unique_ptr<BareSignatureCheck> BareSignatureCheck::FromPublicKeyPem(
    const std::string& public_key_pem) {
  BIO* bio = BIO_new_mem_buf(public_key_pem.data(),
                             static_cast<int>(public_key_pem.size()));
  if (!bio) return nullptr;
  auto key = std::make_unique<Key>();
  key->pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key->pkey) return nullptr;
  return std::unique_ptr<BareSignatureCheck>(new BareSignatureCheck(std::move(key)));
}

BareSignatureCheck::BareSignatureCheck(std::unique_ptr<Key> key)
    : key_(std::move(key)) {}

BareSignatureCheck::~BareSignatureCheck() = default;

bool BareSignatureCheck::Verify(const std::string& path,
                                const std::string& signature) const {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<unsigned char, FreeDelete> buffer(
      static_cast<unsigned char*>(std::aligned_alloc(kPageSize, kBlockSize)));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = buffer && md && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) == 1;
  off_t offset = 0;
  while (ok) {
    const ssize_t n = pread(fd, buffer.get(), kBlockSize, offset);
    // Zero means end of file and is the one good way out; a negative result is a read error. Read
    // in full blocks, a 2.5 MiB file takes three reads with data and a fourth that returns 0.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = EVP_DigestUpdate(md, buffer.get(), static_cast<std::size_t>(n)) == 1;
    offset += n;
  }
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  ok = ok && EVP_DigestFinal_ex(md, digest, &digest_length) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) return false;

  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_->pkey, nullptr);
  // The padding and digest can be set only after verify_init. EVP_PKEY_verify returns 0 for a
  // mismatch and may return a negative value for other errors, so only 1 counts as a match.
  ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
       EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
       EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1 &&
       EVP_PKEY_verify(ctx,
                       reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), digest, digest_length) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

}  // namespace tolvane::bench
