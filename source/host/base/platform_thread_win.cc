#include "base/platform_thread.h"

#include <windows.h>
#include <process.h>

#include <string>
#include <utility>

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

PlatformThread::PlatformThread() = default;

PlatformThread::~PlatformThread() { Join(); }

PlatformThread::PlatformThread(PlatformThread&& other) noexcept = default;

PlatformThread& PlatformThread::operator=(PlatformThread&& other) noexcept {
  if (this != &other) {
    Join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

bool PlatformThread::Create(std::function<void()> body, std::size_t stack_size) {
  if (IsJoinable() || !body) return false;
  auto handle = std::make_unique<Handle>();
  auto owned_body = std::make_unique<std::function<void()>>(std::move(body));
  // The size is the reserve, not only the first commit: without the flag a
  // 32-bit process would still reserve the executable's default per thread.
  // _beginthreadex rather than CreateThread so that the C runtime sets up
  // its per-thread state.
  const uintptr_t thread = _beginthreadex(
      nullptr, static_cast<unsigned>(stack_size), &ThreadStart,
      owned_body.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, &handle->id);
  if (thread == 0) return false;
  owned_body.release();  // Now the new thread's.
  handle->thread = reinterpret_cast<HANDLE>(thread);
  handle_ = std::move(handle);
  return true;
}

void PlatformThread::Join() {
  if (!IsJoinable()) return;
  if (IsCurrent()) {
    Detach();
    return;
  }
  ::WaitForSingleObject(handle_->thread, INFINITE);
  ::CloseHandle(handle_->thread);
  handle_.reset();
}

void PlatformThread::Detach() {
  if (!IsJoinable()) return;
  ::CloseHandle(handle_->thread);
  handle_.reset();
}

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
