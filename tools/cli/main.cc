// tolvane: makes, signs, checks and reads Tolvane packages.
#include <cstdio>
#include <iostream>

#include "base/process_io.h"
#include "cli/command_io.h"
#include "cli/dispatch.h"

int main(int argc, char** argv) {
  // Member bytes go out unchanged.
  base::SetBinaryMode(stdout);
  tolvane::cli::CommandIo io{std::cout, std::cerr, base::IsTerminal(stderr)};
  return tolvane::cli::RunTolvane(base::ProgramArgumentsInUtf8(argc, argv), io);
}
