// What a command-line program takes from its process: its arguments in
// UTF-8, and its standard streams as they are.
//
// Built into programs (a static library of its own) rather than into the
// shared base layer, so that a host loading the base layer does not load
// the Windows shell library with it.
#ifndef TOLVANE_HOST_BASE_PROCESS_IO_H_
#define TOLVANE_HOST_BASE_PROCESS_IO_H_

#include <cstdio>
#include <string>
#include <vector>

namespace base {

// The program's arguments after its name, in UTF-8. On Windows they are
// taken from the process's UTF-16 command line: the `argv` that main gets
// there is in the ANSI code page, which cannot spell every file name.
std::vector<std::string> ProgramArgumentsInUtf8(int argc, char** argv);

// True when `stream` (stdout, stderr) goes to a terminal or a console.
bool IsTerminal(std::FILE* stream);

// Bytes written to `stream` reach it unchanged: no LF to CR LF translation
// (Windows). Call before the first write.
void SetBinaryMode(std::FILE* stream);

}  // namespace base

#endif  // TOLVANE_HOST_BASE_PROCESS_IO_H_
