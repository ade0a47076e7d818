// Conversions between the layouts Windows uses for RSA keys: CryptoAPI's
// PRIVATEKEYBLOB and PUBLICKEYBLOB (what crypt32 decodes PKCS #1 to and
// encodes it from; little-endian numbers) and CNG's BCRYPT_RSAKEY_BLOB
// family (what BCrypt imports and exports; big-endian numbers). Only bytes
// move here; every cryptographic step stays with the platform.
#ifndef TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_
#define TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_

#include <windows.h>

#include <vector>

namespace tolvane::authoring {

// A PRIVATEKEYBLOB as a BCRYPT_RSAPRIVATE_BLOB; empty if it is malformed.
std::vector<BYTE> LegacyRsaPrivateToCng(const std::vector<BYTE>& legacy);

// The numbers of a BCRYPT_RSAFULLPRIVATE_BLOB in the order of PKCS #1
// RSAPrivateKey (modulus, public exponent, private exponent, prime1, prime2,
// exponent1, exponent2, coefficient), each little-endian as crypt32's
// CRYPT_UINT_BLOB takes it; empty if the blob is malformed.
std::vector<std::vector<BYTE>> CngRsaFullPrivateNumbers(
    const std::vector<BYTE>& cng);

// The PUBLICKEYBLOB of the same key, from a BCRYPT_RSAFULLPRIVATE_BLOB.
std::vector<BYTE> CngRsaFullPrivateToLegacyPublic(const std::vector<BYTE>& cng);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_
