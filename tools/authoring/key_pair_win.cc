// Key generation through the platform: CNG makes the key, crypt32 encodes
// its parts.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <iterator>
#include <memory>

#include "authoring/key_pair.h"
#include "authoring/pem_win.h"
#include "authoring/rsa_key_blob_win.h"

namespace tolvane::authoring {
namespace {

constexpr ULONG kKeyBits = 2048;

// DER of the fixed parts of PKCS #8 PrivateKeyInfo: version 0, and the
// rsaEncryption algorithm identifier with NULL parameters.
constexpr BYTE kVersionZero[] = {0x02, 0x01, 0x00};
constexpr BYTE kRsaAlgorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                  0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};
// The public key's structure takes the algorithm's identifier as text and only its parameters as
// DER, while the private key's sequence needs the whole identifier encoded.
constexpr BYTE kNullParameters[] = {0x05, 0x00};

// An NTSTATUS has its severity in the top bits: success and informational codes are not negative,
// warnings and errors are.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// CNG handles are void pointers, so a std::unique_ptr of void with this deleter closes the
// provider on each early return.
struct AlgorithmCloser {
  void operator()(void* algorithm) const {
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};
struct KeyDestroyer {
  void operator()(void* key) const { ::BCryptDestroyKey(key); }
};

// Lends the bytes without copying them, so `data` must outlive the blob. The cast is there because
// the Windows structure has no const pointer; the blobs made here are only inputs to encoders.
CRYPT_DER_BLOB Blob(const BYTE* data, std::size_t length) {
  return CRYPT_DER_BLOB{static_cast<DWORD>(length), const_cast<BYTE*>(data)};
}

// A new key as a BCRYPT_RSAFULLPRIVATE_BLOB; empty on failure.
std::vector<BYTE> GenerateCngKey() {
  BCRYPT_ALG_HANDLE raw_algorithm = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(
          &raw_algorithm, BCRYPT_RSA_ALGORITHM, nullptr, 0)))
    return {};
  std::unique_ptr<void, AlgorithmCloser> algorithm(raw_algorithm);
  BCRYPT_KEY_HANDLE raw_key = nullptr;
  if (!Succeeded(::BCryptGenerateKeyPair(algorithm.get(), &raw_key, kKeyBits,
                                         0)))
    return {};
  // Declared after `algorithm`, so the key is destroyed before its provider is closed.
  std::unique_ptr<void, KeyDestroyer> key(raw_key);
  // The key cannot be exported until it is finalized, so that call comes first. The export without
  // a buffer then only reports the size needed.
  ULONG length = 0;
  if (!Succeeded(::BCryptFinalizeKeyPair(key.get(), 0)) ||
      !Succeeded(::BCryptExportKey(key.get(), nullptr,
                                   BCRYPT_RSAFULLPRIVATE_BLOB, nullptr, 0,
                                   &length, 0)))
    return {};
  std::vector<BYTE> blob(length);
  if (!Succeeded(::BCryptExportKey(key.get(), nullptr,
                                   BCRYPT_RSAFULLPRIVATE_BLOB, blob.data(),
                                   length, &length, 0)))
    return {};
  // The second export sets `length` to the bytes it wrote, and the blob is cut to that.
  blob.resize(length);
  return blob;
}

// PKCS #1 RSAPrivateKey DER of the key: version 0 and eight integers.
// Assembled from crypt32's integer encodings, since not every crypt32
// (Wine's) encodes PKCS_RSA_PRIVATE_KEY.
std::vector<BYTE> EncodeRsaPrivateKey(const std::vector<BYTE>& cng) {
  // The integers are encoded in the order they come, which has to be the order of PKCS #1:
  // modulus, public exponent, private exponent, the two primes, their two exponents and the
  // coefficient.
  const std::vector<std::vector<BYTE>> numbers = CngRsaFullPrivateNumbers(cng);
  if (numbers.empty()) return {};
  std::vector<std::vector<BYTE>> encoded;
  for (const std::vector<BYTE>& number : numbers) {
    // X509_MULTI_BYTE_UINT reads the least significant byte first and treats the value as
    // unsigned, so a number whose top bit is set gets a leading zero byte in DER and does not turn
    // negative.
    CRYPT_UINT_BLOB value = Blob(number.data(), number.size());
    encoded.push_back(EncodeDer(X509_MULTI_BYTE_UINT, &value));
    if (encoded.back().empty()) return {};
  }
  std::vector<CRYPT_DER_BLOB> fields = {
      Blob(kVersionZero, sizeof(kVersionZero))};
  // These blobs point into `encoded`, which must stay unchanged until the sequence has been
  // encoded.
  for (const std::vector<BYTE>& field : encoded)
    fields.push_back(Blob(field.data(), field.size()));
  CRYPT_SEQUENCE_OF_ANY sequence = {static_cast<DWORD>(fields.size()),
                                    fields.data()};
  return EncodeDer(X509_SEQUENCE_OF_ANY, &sequence);
}

// PKCS #8 PrivateKeyInfo DER of the key.
std::vector<BYTE> EncodePrivateKeyInfo(const std::vector<BYTE>& cng) {
  const std::vector<BYTE> rsa = EncodeRsaPrivateKey(cng);
  if (rsa.empty()) return {};
  CRYPT_DATA_BLOB rsa_blob = Blob(rsa.data(), rsa.size());
  // PKCS #8 carries the PKCS #1 key as the content of an octet string, not as a nested sequence.
  const std::vector<BYTE> octets = EncodeDer(X509_OCTET_STRING, &rsa_blob);
  if (octets.empty()) return {};
  CRYPT_DER_BLOB fields[] = {Blob(kVersionZero, sizeof(kVersionZero)),
                             Blob(kRsaAlgorithm, sizeof(kRsaAlgorithm)),
                             Blob(octets.data(), octets.size())};
  CRYPT_SEQUENCE_OF_ANY sequence = {static_cast<DWORD>(std::size(fields)),
                                    fields};
  return EncodeDer(X509_SEQUENCE_OF_ANY, &sequence);
}

// SubjectPublicKeyInfo DER of the key.
std::vector<BYTE> EncodePublicKeyInfo(const std::vector<BYTE>& cng) {
  const std::vector<BYTE> legacy = CngRsaFullPrivateToLegacyPublic(cng);
  if (legacy.empty()) return {};
  // This encoder takes the older CryptoAPI public key blob, not a CNG one, hence the conversion
  // above. It gets no length, since the blob's own header tells the key's size.
  std::vector<BYTE> rsa = EncodeDer(RSA_CSP_PUBLICKEYBLOB, legacy.data());
  if (rsa.empty()) return {};
  CERT_PUBLIC_KEY_INFO info = {};
  info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_RSA_RSA);
  info.Algorithm.Parameters = Blob(kNullParameters, sizeof(kNullParameters));
  info.PublicKey.cbData = static_cast<DWORD>(rsa.size());
  info.PublicKey.pbData = rsa.data();
  // DER is made of whole bytes, so no bits of the bit string are left over.
  info.PublicKey.cUnusedBits = 0;
  return EncodeDer(X509_PUBLIC_KEY_INFO, &info);
}

}  // namespace

std::optional<KeyPair> GenerateKeyPair() {
  // Both encodings are made from this one exported blob, so the two PEM texts belong to the same
  // key. The helpers report failure as an empty vector, and no PEM is made unless both encodings
  // succeeded.
  const std::vector<BYTE> cng = GenerateCngKey();
  if (cng.empty()) return std::nullopt;
  const std::vector<BYTE> private_der = EncodePrivateKeyInfo(cng);
  const std::vector<BYTE> public_der = EncodePublicKeyInfo(cng);
  if (private_der.empty() || public_der.empty()) return std::nullopt;
  KeyPair pair;
  pair.privateKeyPem = DerToPem(private_der, "PRIVATE KEY");
  pair.publicKeyPem = DerToPem(public_der, "PUBLIC KEY");
  return pair;
}

}  // namespace tolvane::authoring
