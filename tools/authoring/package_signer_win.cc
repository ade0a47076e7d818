// Signing through the platform: crypt32 reads the PEM key, CNG signs.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "authoring/package_signer.h"
#include "authoring/pem_win.h"
#include "authoring/rsa_key_blob_win.h"
#include "base/sha1.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

// PKCS #8 PrivateKeyInfo is SEQUENCE { version, algorithm, privateKey }.
constexpr DWORD kPrivateKeyInfoFields = 3;
// The index of privateKey in that sequence, with version at 0 and algorithm at 1.
constexpr DWORD kPrivateKeyField = 2;

// NTSTATUS codes for warnings and errors have the top bit set and are negative; success and
// informational codes are zero or above.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// The PKCS #1 RSAPrivateKey inside a PKCS #8 PrivateKeyInfo. Taken apart
// field by field because not every crypt32 (Wine's) decodes
// PKCS_PRIVATE_KEY_INFO as a whole.
std::vector<BYTE> UnwrapPkcs8(const std::vector<BYTE>& der) {
  // `sequence` below points into this buffer, so `fields` has to live until the inner field is
  // decoded.
  const std::vector<BYTE> fields = DecodeDer(
      X509_SEQUENCE_OF_ANY, der.data(), static_cast<DWORD>(der.size()));
  if (fields.empty()) return {};
  const auto* sequence =
      reinterpret_cast<const CRYPT_SEQUENCE_OF_ANY*>(fields.data());
  // Exactly three fields are accepted: a PrivateKeyInfo that carries the optional attributes has
  // four and gives an empty result.
  if (sequence->cValue != kPrivateKeyInfoFields) return {};
  const CRYPT_DER_BLOB& field = sequence->rgValue[kPrivateKeyField];
  const std::vector<BYTE> octets =
      DecodeDer(X509_OCTET_STRING, field.pbData, field.cbData);
  if (octets.empty()) return {};
  const auto* blob = reinterpret_cast<const CRYPT_DATA_BLOB*>(octets.data());
  // Copied out, because `blob` points into `octets`, which ends with this function.
  return std::vector<BYTE>(blob->pbData, blob->pbData + blob->cbData);
}

// The CryptoAPI blob of a PEM RSA key, PKCS #8 ("PRIVATE KEY") or PKCS #1
// ("RSA PRIVATE KEY"); empty for anything else.
std::vector<BYTE> DecodeRsaPrivateKey(const std::string& pem) {
  const std::vector<BYTE> der = PemToDer(pem);
  if (der.empty()) return {};
  // PKCS #1 is tried first. DER that does not decode that way is taken for PKCS #8, unwrapped, and
  // its inner key decoded with the same structure type, so both forms end in the same kind of
  // blob.
  std::vector<BYTE> blob = DecodeDer(PKCS_RSA_PRIVATE_KEY, der.data(),
                                     static_cast<DWORD>(der.size()));
  if (!blob.empty()) return blob;
  const std::vector<BYTE> inner = UnwrapPkcs8(der);
  if (inner.empty()) return {};
  return DecodeDer(PKCS_RSA_PRIVATE_KEY, inner.data(),
                   static_cast<DWORD>(inner.size()));
}

}  // namespace

// Owns an algorithm provider and a key imported through it. The destructor gives them back in the
// reverse order, the key before its provider.
class PackageSigner::Key {
 public:
  Key(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE key)
      : algorithm_(algorithm), key_(key) {}
  ~Key() {
    ::BCryptDestroyKey(key_);
    ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return key_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_;
  BCRYPT_KEY_HANDLE key_;
};

void PackageSigner::KeyDeleter::operator()(Key* key) const { delete key; }

Status PackageSigner::Load(const std::string& pem,
                           std::unique_ptr<PackageSigner>* signer) {
  signer->reset();
  // DecodeRsaPrivateKey does not say why it failed: text without PEM and a key that is not RSA
  // both come back empty.
  std::vector<BYTE> blob = LegacyRsaPrivateToCng(DecodeRsaPrivateKey(pem));
  if (blob.empty())
    return Status::Error(Code::kInvalidArgument, "no PEM private key in it");
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_RSA_ALGORITHM,
                                               nullptr, 0)))
    return Status::Error(Code::kIOError,
                         "the system's RSA provider does not open");
  BCRYPT_KEY_HANDLE key = nullptr;
  // No Key exists yet to own the provider, so the failure path has to close it by hand.
  if (!Succeeded(::BCryptImportKeyPair(algorithm, nullptr,
                                       BCRYPT_RSAPRIVATE_BLOB, &key,
                                       blob.data(),
                                       static_cast<ULONG>(blob.size()), 0))) {
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return Status::Error(Code::kInvalidArgument, "the system refuses the key");
  }
  // From here the Key owns both handles and the signer owns the Key.
  signer->reset(new PackageSigner(KeyPtr(new Key(algorithm, key))));
  return Status::OK();
}

std::optional<std::string> PackageSigner::SignDigest(
    const std::string& sha1Digest) const {
  // The padding names SHA-1, so a digest of any other length is turned away before CNG is asked.
  if (sha1Digest.size() != base::kSHA1Length) return std::nullopt;
  BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA1_ALGORITHM};
  // CNG takes a non-const pointer but only reads through it.
  auto* digest =
      const_cast<UCHAR*>(reinterpret_cast<const UCHAR*>(sha1Digest.data()));
  const auto digest_length = static_cast<ULONG>(sha1Digest.size());
  ULONG length = 0;
  // With no buffer this call only reports the signature's length, for example 256 bytes for a
  // 2048-bit key; the second call fills a buffer of that size.
  if (!Succeeded(::BCryptSignHash(key_->get(), &padding, digest, digest_length,
                                  nullptr, 0, &length, BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  std::string signature(length, '\0');
  if (!Succeeded(::BCryptSignHash(
          key_->get(), &padding, digest, digest_length,
          reinterpret_cast<UCHAR*>(&signature[0]), length, &length,
          BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  // The second call has set `length` to the number of bytes it wrote.
  signature.resize(length);
  return signature;
}

}  // namespace tolvane::authoring
