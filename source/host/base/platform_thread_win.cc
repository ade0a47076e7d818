// windows.h first: the others build on it.
#include <windows.h>

#include <process.h>

#include <new>
#include <string>

#include "base/platform_thread.h"
#include "base/utf_string_conversions.h"

namespace base {

struct PlatformThread::Handle {
  HANDLE thread;
  unsigned id;
};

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

unsigned __stdcall ThreadStart(void* argument) {
  // The thread owns its body from here on.
  std::unique_ptr<std::function<void()>> body(
      static_cast<std::function<void()>*>(argument));
  (*body)();
  return 0;
}

}  // namespace

void PlatformThread::HandleDeleter::operator()(Handle* handle) const {
  delete handle;
}

PlatformThread::HandlePtr PlatformThread::Start(std::function<void()>* body,
                                                std::size_t stack_size) {
  HandlePtr handle(new (std::nothrow) Handle());
  if (!handle) return nullptr;
  // The size is the reserve, not only the first commit: without the flag a
  // 32-bit process would still reserve the executable's default per thread.
  // _beginthreadex rather than CreateThread so that the C runtime sets up
  // its per-thread state.
  const uintptr_t thread =
      _beginthreadex(nullptr, static_cast<unsigned>(stack_size), &ThreadStart,
                     body, STACK_SIZE_PARAM_IS_A_RESERVATION, &handle->id);
  if (thread == 0) return nullptr;
  handle->thread = reinterpret_cast<HANDLE>(thread);
  return handle;
}

void PlatformThread::WaitAndRelease() {
  ::WaitForSingleObject(handle_->thread, INFINITE);
  ::CloseHandle(handle_->thread);
}

void PlatformThread::Release() { ::CloseHandle(handle_->thread); }

void PlatformThread::SetName(const std::string& name) {
  static const SetThreadDescriptionFunction set_description =
      LookUpSetThreadDescription();
  if (!IsJoinable() || set_description == nullptr) return;
  set_description(handle_->thread, SysUTF8ToWide(name).c_str());
}

bool PlatformThread::IsCurrent() const {
  return IsJoinable() && handle_->id == ::GetCurrentThreadId();
}

}  // namespace base
