// tolvane keygen DIR: a new RSA-2048 signing key pair in DIR.
#ifndef TOLVANE_TOOLS_CLI_KEYGEN_COMMAND_H_
#define TOLVANE_TOOLS_CLI_KEYGEN_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// File names of the pair inside DIR.
constexpr char kPrivateKeyFileName[] = "package-signing.key.pem";
constexpr char kPublicKeyFileName[] = "package-signing.pub.pem";

// Writes the private key (PKCS #8 PEM, readable by its owner only) and the
// public key (PEM SubjectPublicKeyInfo, lines of 64, LF) into DIR, creating
// it if needed. Refuses to overwrite either file. Returns an ExitCode.
int RunKeygenCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_KEYGEN_COMMAND_H_
