// The DLL's entry routine. It runs under the loader lock, so it does nothing
// but turn off thread notifications. Unloading and process exit need no
// work here: see entry_point.cc.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                               LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(instance);
  return TRUE;
}
