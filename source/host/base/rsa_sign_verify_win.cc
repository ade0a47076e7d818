// RSA verification through the platform: crypt32 reads the PEM key, CNG
// checks the signature. Every call exists on Windows 7.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/pem_win.h"
#include "base/rsa_sign_verify_platform.h"

namespace base {
namespace internal {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
struct KeyDeleter {
  void operator()(BCRYPT_KEY_HANDLE key) const { ::BCryptDestroyKey(key); }
};
using KeyHandle = std::unique_ptr<void, KeyDeleter>;

// The RSA public key of a PEM SubjectPublicKeyInfo; null for anything else.
KeyHandle ImportRsaPublicKey(const std::string& pem) {
  const std::vector<BYTE> der = win::PemToDer(pem);
  if (der.empty()) return nullptr;
  CERT_PUBLIC_KEY_INFO* raw_info = nullptr;
  DWORD info_length = 0;
  if (!::CryptDecodeObjectEx(kEncoding, X509_PUBLIC_KEY_INFO, der.data(),
                             static_cast<DWORD>(der.size()),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &raw_info,
                             &info_length))
    return nullptr;
  std::unique_ptr<CERT_PUBLIC_KEY_INFO, LocalFreeDeleter> info(raw_info);
  if (info->Algorithm.pszObjId == nullptr ||
      std::strcmp(info->Algorithm.pszObjId, szOID_RSA_RSA) != 0)
    return nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!::CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info.get(), 0, nullptr,
                                     &key))
    return nullptr;
  return KeyHandle(key);
}

}  // namespace

int VerifyRsaPkcs1(DigestAlgorithm algorithm, const std::string& public_key_pem,
                   const std::string& digest, const std::string& signature) {
  KeyHandle key = ImportRsaPublicKey(public_key_pem);
  if (!key) return -1;
  BCRYPT_PKCS1_PADDING_INFO padding = {
      algorithm == DigestAlgorithm::kSHA1 ? BCRYPT_SHA1_ALGORITHM
                                          : BCRYPT_SHA256_ALGORITHM};
  // CNG takes non-const pointers but only reads through them.
  auto* digest_bytes =
      const_cast<UCHAR*>(reinterpret_cast<const UCHAR*>(digest.data()));
  auto* signature_bytes =
      const_cast<UCHAR*>(reinterpret_cast<const UCHAR*>(signature.data()));
  const NTSTATUS status = ::BCryptVerifySignature(
      key.get(), &padding, digest_bytes, static_cast<ULONG>(digest.size()),
      signature_bytes, static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
  // STATUS_INVALID_SIGNATURE, or a signature of the wrong length: a mismatch.
  return status >= 0 ? 1 : 0;
}

}  // namespace internal
}  // namespace base
