// tolvane pack SRC_DIR PKG_DIR --key PRIVATE.pem --uid U --name N
//              --version V [--entry NAME=TEXT]... [--archive NAME.tar=SUBDIR]...
//              [--force]
#ifndef TOLVANE_TOOLS_CLI_PACK_COMMAND_H_
#define TOLVANE_TOOLS_CLI_PACK_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Writes a signed package of SRC_DIR's files into PKG_DIR, atomically.
// Returns an ExitCode.
int RunPackCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_PACK_COMMAND_H_
