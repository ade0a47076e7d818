// What loading a key does on every platform; the key itself is the
// platform's (rsa_private_key_openssl.cc, rsa_private_key_win.cc).
#include "authoring/rsa_private_key.h"

#include <utility>

namespace tolvane::authoring {

RsaPrivateKey::RsaPrivateKey(KeyHandle key) : key_(std::move(key)) {}
RsaPrivateKey::~RsaPrivateKey() = default;

base::Status RsaPrivateKey::Load(const std::string& pem,
                                 std::unique_ptr<RsaPrivateKey>* key) {
  key->reset();
  KeyHandle loaded;
  base::Status status = LoadKey(pem, &loaded);
  if (status.ok()) key->reset(new RsaPrivateKey(std::move(loaded)));
  return status;
}

base::Status RsaPrivateKey::Refused(const char* why) {
  return base::Status::Error(base::Status::Code::kInvalidArgument, why);
}

}  // namespace tolvane::authoring
