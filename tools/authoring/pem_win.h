// DER bytes to PEM text, and crypt32's DER decoder and encoder,
// for the Windows halves of the authoring tools.
#ifndef TOLVANE_TOOLS_AUTHORING_PEM_WIN_H_
#define TOLVANE_TOOLS_AUTHORING_PEM_WIN_H_

#include <windows.h>

#include <string>
#include <vector>

#include "base/pem_win.h"

namespace tolvane::authoring {

using base::win::PemToDer;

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
