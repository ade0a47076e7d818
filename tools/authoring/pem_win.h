// PEM text to DER bytes and back, and crypt32's DER decoder and encoder,
// for the Windows halves of the authoring tools.
#ifndef TOLVANE_TOOLS_AUTHORING_PEM_WIN_H_
#define TOLVANE_TOOLS_AUTHORING_PEM_WIN_H_

#include <windows.h>

#include <string>
#include <vector>

namespace tolvane::authoring {

// The DER bytes of a PEM text ("-----BEGIN ...-----" lines around Base64);
// empty if it is not one.
std::vector<BYTE> PemToDer(const std::string& pem);

// `der` as PEM with the given label ("PRIVATE KEY"): lines of 64, LF.
std::string DerToPem(const std::vector<BYTE>& der, const std::string& label);

// crypt32's decoding of `der` as `type` (X509_OCTET_STRING, ...): the
// structure it defines, in a buffer; empty on failure.
std::vector<BYTE> DecodeDer(LPCSTR type, const BYTE* der, DWORD length);

// crypt32's DER encoding of the structure `value` as `type`; empty on
// failure.
std::vector<BYTE> EncodeDer(LPCSTR type, const void* value);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PEM_WIN_H_
