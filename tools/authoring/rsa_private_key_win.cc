// Signing through the platform: crypt32 reads the PEM key, CNG signs.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include "authoring/pem_win.h"
#include "authoring/rsa_key_blob_win.h"
#include "authoring/rsa_private_key.h"

namespace tolvane::authoring {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The PKCS #1 RSAPrivateKey of a PKCS #8 PrivateKeyInfo, SEQUENCE {
// version, algorithm, privateKey }, taken apart field by field since not
// every crypt32 (Wine's) decodes PKCS_PRIVATE_KEY_INFO whole.
std::vector<BYTE> PrivateKeyOfInfo(const std::vector<BYTE>& der) {
  const std::vector<BYTE> fields =
      DecodeDer(X509_SEQUENCE_OF_ANY, der.data(), static_cast<DWORD>(der.size()));
  if (fields.empty()) return {};
  const auto& sequence = *reinterpret_cast<const CRYPT_SEQUENCE_OF_ANY*>(fields.data());
  if (sequence.cValue != 3) return {};
  const std::vector<BYTE> octets = DecodeDer(
      X509_OCTET_STRING, sequence.rgValue[2].pbData, sequence.rgValue[2].cbData);
  if (octets.empty()) return {};
  const auto& inner = *reinterpret_cast<const CRYPT_DATA_BLOB*>(octets.data());
  return std::vector<BYTE>(inner.pbData, inner.pbData + inner.cbData);
}

// CNG's private blob of a PEM RSA key in either form; empty otherwise.
std::vector<BYTE> CngPrivateBlob(const std::string& pem) {
  const std::vector<BYTE> der = PemToDer(pem);
  if (der.empty()) return {};
  std::vector<BYTE> legacy =
      DecodeDer(PKCS_RSA_PRIVATE_KEY, der.data(), static_cast<DWORD>(der.size()));
  if (legacy.empty()) {
    const std::vector<BYTE> pkcs1 = PrivateKeyOfInfo(der);
    if (!pkcs1.empty())
      legacy = DecodeDer(PKCS_RSA_PRIVATE_KEY, pkcs1.data(),
                         static_cast<DWORD>(pkcs1.size()));
  }
  return LegacyRsaPrivateToCng(legacy);
}

}  // namespace

class RsaPrivateKey::Key {
 public:
  Key(BCRYPT_ALG_HANDLE provider, BCRYPT_KEY_HANDLE handle)
      : provider_(provider), handle_(handle) {}
  ~Key() {
    if (handle_ != nullptr) ::BCryptDestroyKey(handle_);
    ::BCryptCloseAlgorithmProvider(provider_, 0);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE provider_;
  BCRYPT_KEY_HANDLE handle_;
};

void RsaPrivateKey::KeyDelete::operator()(Key* key) const { delete key; }

base::Status RsaPrivateKey::LoadKey(const std::string& pem, KeyHandle* key) {
  std::vector<BYTE> blob = CngPrivateBlob(pem);
  if (blob.empty()) return Refused("no PEM private key in it");
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&provider, BCRYPT_RSA_ALGORITHM, nullptr, 0)))
    return Refused("the system's RSA provider does not open");
  BCRYPT_KEY_HANDLE handle = nullptr;
  const bool imported = Succeeded(
      ::BCryptImportKeyPair(provider, nullptr, BCRYPT_RSAPRIVATE_BLOB, &handle,
                            blob.data(), static_cast<ULONG>(blob.size()), 0));
  KeyHandle loaded(new Key(provider, imported ? handle : nullptr));
  if (!imported) return Refused("the system refuses the key");
  *key = std::move(loaded);
  return base::Status::OK();
}

std::size_t RsaPrivateKey::SignatureLength() const {
  // What a signature of any SHA-256 digest would take, as CNG answers it
  // (not every bcrypt, Wine's among them, tells a key's length otherwise).
  BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
  UCHAR digest[32] = {};
  ULONG length = 0;
  if (!Succeeded(::BCryptSignHash(key_->get(), &padding, digest, sizeof digest, nullptr, 0,
                                  &length, BCRYPT_PAD_PKCS1)))
    return 0;
  return length;
}

std::optional<std::string> RsaPrivateKey::SignDigest(base::DigestAlgorithm algorithm,
                                                     const std::string& digest) const {
  if (digest.size() != base::DigestLength(algorithm)) return std::nullopt;
  BCRYPT_PKCS1_PADDING_INFO padding = {algorithm == base::DigestAlgorithm::kSHA1
                                           ? BCRYPT_SHA1_ALGORITHM
                                           : BCRYPT_SHA256_ALGORITHM};
  // CNG takes a non-const pointer but only reads through it.
  auto* input = const_cast<UCHAR*>(reinterpret_cast<const UCHAR*>(digest.data()));
  std::string signature(SignatureLength(), '\0');
  ULONG length = 0;
  if (signature.empty() ||
      !Succeeded(::BCryptSignHash(key_->get(), &padding, input,
                                  static_cast<ULONG>(digest.size()),
                                  reinterpret_cast<UCHAR*>(&signature[0]),
                                  static_cast<ULONG>(signature.size()), &length,
                                  BCRYPT_PAD_PKCS1)))
    return std::nullopt;
  signature.resize(length);
  return signature;
}

}  // namespace tolvane::authoring
