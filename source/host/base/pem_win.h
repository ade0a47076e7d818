// PEM text to DER bytes through crypt32; Windows only.
#ifndef TOLVANE_HOST_BASE_PEM_WIN_H_
#define TOLVANE_HOST_BASE_PEM_WIN_H_

#include <string>
#include <vector>

#include "base/base_export.h"

namespace base {
namespace win {

// The DER bytes of a PEM text ("-----BEGIN ...-----" lines around Base64);
// empty if it is not one.
BASE_EXPORT std::vector<unsigned char> PemToDer(const std::string& pem);

}  // namespace win
}  // namespace base

#endif  // TOLVANE_HOST_BASE_PEM_WIN_H_
