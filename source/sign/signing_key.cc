#include "sign/signing_key.h"

// Generated at configure time from the TOLVANE_SIGNING_KEY file; defines
// kSigningKeyPem.
#include "sign/signing_key_pem.h"

namespace tolvane {
namespace {

// The one process-wide key, built when the library loads.
const std::string kPackageSigningKey(kSigningKeyPem);

}  // namespace

const std::string& PackageSigningKey() { return kPackageSigningKey; }

}  // namespace tolvane
