// Reading the PEM key files that commands are given.
#ifndef TOLVANE_TOOLS_CLI_KEY_FILE_H_
#define TOLVANE_TOOLS_CLI_KEY_FILE_H_

#include <memory>
#include <string>

#include "authoring/package_signer.h"
#include "base/status.h"

namespace tolvane::cli {

// The signer of the PEM private key in the file `path` (UTF-8).
base::Status LoadSigner(const std::string& path,
                        std::unique_ptr<authoring::PackageSigner>* signer);

// The whole text of a PEM public key file.
base::Status ReadPublicKey(const std::string& path, std::string* pem);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_KEY_FILE_H_
