/*
 * Pins a module through the Win32 loader, which finds it by an address inside it.
 */
#include <windows.h>

#include "base/module_pin.h"

namespace base {

bool PinModuleContaining(const void* address) {
  // Windows XP and later.
  HMODULE module = nullptr;
  // With FROM_ADDRESS the LPCWSTR argument is read as an address, not as a name.
  return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_PIN,
                              static_cast<LPCWSTR>(address), &module) != 0;
}

}  // namespace base
