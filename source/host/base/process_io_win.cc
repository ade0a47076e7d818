// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "base/process_io.h"
#include "base/utf_string_conversions.h"

namespace base {

std::vector<std::string> ProgramArgumentsInUtf8(int /*argc*/, char** /*argv*/) {
  int count = 0;
  // One block holds the array and its strings, so one LocalFree releases both; on failure it is
  // null and the result is empty.
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; wide != nullptr && i < count; ++i)
    args.push_back(SysWideToUTF8(wide[i]));
  ::LocalFree(wide);
  return args;
}

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

// The mode belongs to the descriptor, so any other stream sharing it changes too.
void SetBinaryMode(std::FILE* stream) {
  ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace base
