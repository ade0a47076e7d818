/*
 * Copies the arguments byte for byte; POSIX streams need no mode switch.
 */
#include <unistd.h>

#include "base/process_io.h"

namespace base {

std::vector<std::string> ProgramArgumentsInUtf8(int argc, char** argv) {
  // With argc 0, argv + 1 would lie past the range's end.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void SetBinaryMode(std::FILE* /*stream*/) {}

}  // namespace base
