// A new RSA-2048 key pair for signing packages.
#ifndef TOLVANE_TOOLS_AUTHORING_KEY_PAIR_H_
#define TOLVANE_TOOLS_AUTHORING_KEY_PAIR_H_

#include <optional>
#include <string>

namespace tolvane::authoring {

struct KeyPair {
  std::string privateKeyPem;  // PKCS #8 PEM.
  std::string publicKeyPem;   // SubjectPublicKeyInfo PEM, lines of 64, LF.
};

// A fresh key pair, or nothing if the platform's crypto failed.
std::optional<KeyPair> GenerateKeyPair();

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_KEY_PAIR_H_
