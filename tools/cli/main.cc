// tolvane: makes, signs, checks and reads Tolvane packages.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_io.h"
#include "cli/dispatch.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "base/utf_string_conversions.h"
#else
#include <unistd.h>
#endif

namespace {

// The arguments in UTF-8 on every platform (Windows hands main the ANSI
// code page, which cannot spell every file name).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i)
    args.push_back(base::SysWideToUTF8(wide[i]));
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Member bytes go out unchanged: no LF to CR LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  tolvane::cli::CommandIo io{std::cout, std::cerr, StderrIsTerminal()};
  return tolvane::cli::RunTolvane(Utf8Arguments(argc, argv), io);
}
