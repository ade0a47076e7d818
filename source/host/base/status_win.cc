/*
 * Turns Windows error numbers into UTF-8 text and into status codes.
 */
#include <windows.h>

#include <string>

#include "base/status.h"
#include "base/utf_string_conversions.h"

namespace base {

std::string Status::OsErrorText(int64_t os_error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
  // arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(os_error), 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (length != 0 && text != nullptr) message.assign(text, length);
  // The system allocated this buffer, so LocalFree must release it, and only after `message` has
  // taken its copy.
  if (text != nullptr) ::LocalFree(text);
  // The system's texts end in ".\r\n"; the context puts its own ": " in front.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  // Also reached when trimming removed the whole text.
  if (message.empty()) return "error " + std::to_string(os_error);
  return SysWideToUTF8(message);
}

Status::Code Status::CodeOfOsError(int64_t os_error) {
  switch (static_cast<DWORD>(os_error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return Code::kNotFound;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_TOO_MANY_OPEN_FILES:
      return Code::kResourceExhausted;
    default:
      return Code::kIOError;
  }
}

}  // namespace base
