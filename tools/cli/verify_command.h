// tolvane verify PKG_DIR [--key PUBLIC.pem] [--json]
#ifndef TOLVANE_TOOLS_CLI_VERIFY_COMMAND_H_
#define TOLVANE_TOOLS_CLI_VERIFY_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Loads PKG_DIR through the library as a host does and reports the result
// record; with --key, first checks every listed file against that key.
// Returns kExitOk only when everything passed.
int RunVerifyCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_VERIFY_COMMAND_H_
