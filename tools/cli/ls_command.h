// tolvane ls PKG_DIR [--json]
#ifndef TOLVANE_TOOLS_CLI_LS_COMMAND_H_
#define TOLVANE_TOOLS_CLI_LS_COMMAND_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Lists PKG_DIR: its identity, every manifest entry, every archive with
// the members the library indexes and their sizes. Signatures are not
// checked. Returns an ExitCode: 1 when a part cannot be read.
int RunLsCommand(const std::vector<std::string>& args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_LS_COMMAND_H_
