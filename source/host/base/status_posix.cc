#include <cerrno>
#include <cstring>
#include <string>

#include "base/status.h"

namespace base {
namespace {

// glibc's strerror_r may return the text (GNU) or fill the buffer and return
// 0 (XSI); these overloads take whichever the headers declare.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* TextOf(const char* result, const char* /*buffer*/) {
  return result;
}

}  // namespace

std::string Status::OsErrorText(int64_t os_error) {
  char buffer[256] = {};
  const char* text =
      TextOf(::strerror_r(static_cast<int>(os_error), buffer, sizeof(buffer)),
             buffer);
  if (text == nullptr || *text == '\0')
    return "error " + std::to_string(os_error);
  return text;
}

Status::Code Status::CodeOfOsError(int64_t os_error) {
  switch (os_error) {
    case ENOENT:
    case ENOTDIR:
      return Code::kNotFound;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
      return Code::kResourceExhausted;
    default:
      return Code::kIOError;
  }
}

}  // namespace base
