/*
 * Decodes PEM text to DER bytes with CryptoAPI in two calls, one for the size and one for the
 * data; failure gives an empty vector.
 */
#include "base/pem_win.h"

#include <windows.h>
#include <wincrypt.h>

namespace base {
namespace win {

std::vector<unsigned char> PemToDer(const std::string& pem) {
  DWORD length = 0;
  const auto pem_length = static_cast<DWORD>(pem.size());
  // A zero length would mean null-terminated text to the API, so empty input returns first.
  if (pem.empty() ||
      !::CryptStringToBinaryA(pem.data(), pem_length, CRYPT_STRING_BASE64HEADER,
                              nullptr, &length, nullptr, nullptr))
    return {};
  std::vector<unsigned char> der(length);
  if (!::CryptStringToBinaryA(pem.data(), pem_length, CRYPT_STRING_BASE64HEADER,
                              der.data(), &length, nullptr, nullptr))
    return {};
  // The second call sets length to the bytes written, which may be fewer than were allocated.
  der.resize(length);
  return der;
}

}  // namespace win
}  // namespace base
