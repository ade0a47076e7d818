// Placeholder until the signature check lands: rejects everything.
#include "sign/sign_verify.h"

namespace tolvane {

bool RSASignVerify(const std::string&, const std::string&) { return false; }
bool RSASignVerifyDigest(const std::string&, const std::string&) { return false; }

}  // namespace tolvane
