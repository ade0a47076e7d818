// The package-signing key: the RSA-2048 public key, in PEM form, that every
// file of every package is checked against. The build embeds it from the
// file that the TOLVANE_SIGNING_KEY setting names.
#ifndef TOLVANE_SOURCE_SIGN_SIGNING_KEY_H_
#define TOLVANE_SOURCE_SIGN_SIGNING_KEY_H_

#include <string>

namespace tolvane {

// The key's PEM text (LF line ends); set up when the library loads and never
// changed afterwards.
const std::string& PackageSigningKey();

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGNING_KEY_H_
