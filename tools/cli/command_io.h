// Where a command writes: its results, its errors, and whether errors go to
// a terminal (which decides whether progress is shown).
#ifndef TOLVANE_TOOLS_CLI_COMMAND_IO_H_
#define TOLVANE_TOOLS_CLI_COMMAND_IO_H_

#include <ostream>

namespace tolvane::cli {

struct CommandIo {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;
};

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_COMMAND_IO_H_
