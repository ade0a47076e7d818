// tolvane cat PKG_DIR MEMBER [--async]
#ifndef TOLVANE_TOOLS_CLI_CAT_COMMAND_H_
#define TOLVANE_TOOLS_CLI_CAT_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Loads PKG_DIR as a host does and writes MEMBER's bytes to `io.out`, read
// with SyncGetContext, or with AsyncGetContext while this thread runs the UI
// message loop. Returns an ExitCode.
int RunCatCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_CAT_COMMAND_H_
