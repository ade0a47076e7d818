#include "base/private_file.h"

#include <windows.h>

#include <algorithm>

namespace base {
namespace {

// ERROR_FILE_EXISTS and the like as a line of text, in English where the
// system has it.
std::string SystemMessage(DWORD code) {
  char buffer[256] = {};
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer,
      nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace

bool WritePrivateFile(const FilePath& path, StringPiece data,
                      std::string* error) {
  // CREATE_NEW fails on an existing file, as O_EXCL does.
  HANDLE handle = ::CreateFileW(path.value().c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = SystemMessage(::GetLastError());
    return false;
  }
  DWORD failure = 0;
  std::size_t written = 0;
  while (failure == 0 && written < data.size()) {
    // WriteFile takes a DWORD count; a key file is far below the limit.
    const DWORD piece = static_cast<DWORD>(
        std::min<std::size_t>(data.size() - written, DWORD{1} << 30));
    DWORD n = 0;
    if (!::WriteFile(handle, data.data() + written, piece, &n, nullptr))
      failure = ::GetLastError();
    else if (n == 0) failure = ERROR_WRITE_FAULT;
    else written += n;
  }
  if (!::CloseHandle(handle) && failure == 0) failure = ::GetLastError();
  if (failure != 0) {
    ::DeleteFileW(path.value().c_str());
    *error = SystemMessage(failure);
    return false;
  }
  return true;
}

}  // namespace base
