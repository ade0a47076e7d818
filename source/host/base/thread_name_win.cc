#include <windows.h>

#include <string>

#include "base/thread.h"
#include "base/utf_string_conversions.h"

namespace base {
namespace internal {
namespace {

// SetThreadDescription exists from Windows 10 1607 on; looked up at run time
// so that the library still loads on Windows 7.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFunction LookUpSetThreadDescription() {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  // GetProcAddress returns a generic function pointer; the real type is
  // known from the name.
  return reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(
          ::GetProcAddress(kernel, "SetThreadDescription")));
}

}  // namespace

void SetCurrentThreadName(const std::string& name) {
  static const SetThreadDescriptionFunction set_description =
      LookUpSetThreadDescription();
  if (set_description == nullptr) return;
  set_description(::GetCurrentThread(), SysUTF8ToWide(name).c_str());
}

}  // namespace internal
}  // namespace base
