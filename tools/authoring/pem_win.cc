/*
 * Wraps Base64 text in PEM header and footer lines, and runs crypt32's conversions as a pair of
 * calls: the first only asks for the size, the second fills a buffer of that size. A failure of
 * either call comes back as an empty vector.
 */
#include "authoring/pem_win.h"

#include <wincrypt.h>

#include "base/base64.h"

namespace tolvane::authoring {
namespace {
constexpr std::size_t kPemLineLength = 64;
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
}  // namespace

std::string DerToPem(const std::vector<BYTE>& der, const std::string& label) {
  const std::string base64 = base::Base64Encode(
      std::string(reinterpret_cast<const char*>(der.data()), der.size()));
  std::string pem = "-----BEGIN " + label + "-----\n";
  // The last line may be shorter: 100 Base64 characters give lines of 64 and 36.
  for (std::size_t at = 0; at < base64.size(); at += kPemLineLength)
    pem += base64.substr(at, kPemLineLength) + "\n";
  return pem + "-----END " + label + "-----\n";
}

std::vector<BYTE> DecodeDer(LPCSTR type, const BYTE* der, DWORD length) {
  DWORD size = 0;
  if (!::CryptDecodeObjectEx(kEncoding, type, der, length, 0, nullptr, nullptr,
                             &size))
    return {};
  std::vector<BYTE> out(size);
  if (!::CryptDecodeObjectEx(kEncoding, type, der, length, 0, nullptr,
                             out.data(), &size))
    return {};
  // The second call may need less than the first one announced. Pointers inside the decoded
  // structure lead into this same buffer, so it must outlive their use.
  out.resize(size);
  return out;
}

std::vector<BYTE> EncodeDer(LPCSTR type, const void* value) {
  DWORD size = 0;
  if (!::CryptEncodeObjectEx(kEncoding, type, value, 0, nullptr, nullptr,
                             &size))
    return {};
  std::vector<BYTE> out(size);
  if (!::CryptEncodeObjectEx(kEncoding, type, value, 0, nullptr, out.data(),
                             &size))
    return {};
  out.resize(size);
  return out;
}

}  // namespace tolvane::authoring
