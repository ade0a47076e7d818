// tolvane sign PKG_DIR --key PRIVATE.pem
#ifndef TOLVANE_TOOLS_CLI_SIGN_COMMAND_H_
#define TOLVANE_TOOLS_CLI_SIGN_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Rewrites PKG_DIR's "SIGN.json" for the files present. Returns an ExitCode.
int RunSignCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_SIGN_COMMAND_H_
