// The program's top level: picks the command named by the first argument.
#ifndef TOLVANE_TOOLS_CLI_DISPATCH_H_
#define TOLVANE_TOOLS_CLI_DISPATCH_H_

#include <string>
#include <vector>

#include "cli/command_io.h"

namespace tolvane::cli {

// Runs `tolvane ARGS...` (`args` without the program's name) and returns
// its exit status.
int RunTolvane(std::vector<std::string> args, CommandIo& io);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_DISPATCH_H_
