// Conversions between the two layouts Windows uses for an RSA private key:
// CryptoAPI's PRIVATEKEYBLOB (what crypt32 decodes PKCS #1 to and encodes
// PKCS #1 from; little-endian numbers) and CNG's BCRYPT_RSAKEY_BLOB family
// (what BCrypt imports and exports; big-endian numbers). Only bytes move
// here; every cryptographic step stays with the platform.
#ifndef TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_
#define TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_

#include <windows.h>

#include <vector>

namespace tolvane::authoring {

// A PRIVATEKEYBLOB as a BCRYPT_RSAPRIVATE_BLOB; empty if it is malformed.
std::vector<BYTE> LegacyRsaPrivateToCng(const std::vector<BYTE>& legacy);

// A BCRYPT_RSAFULLPRIVATE_BLOB as a PRIVATEKEYBLOB; empty if malformed.
std::vector<BYTE> CngRsaFullPrivateToLegacy(const std::vector<BYTE>& cng);

// The PUBLICKEYBLOB of the same key, from a BCRYPT_RSAFULLPRIVATE_BLOB.
std::vector<BYTE> CngRsaFullPrivateToLegacyPublic(const std::vector<BYTE>& cng);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_RSA_KEY_BLOB_WIN_H_
