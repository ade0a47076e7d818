// Export macro for the host base layer (libtolvane_base / tolvane_base.dll).
// Every non-template declaration that crosses the module boundary carries it.
#ifndef TOLVANE_HOST_BASE_BASE_EXPORT_H_
#define TOLVANE_HOST_BASE_BASE_EXPORT_H_

#if defined(_WIN32)
#if defined(TOLVANE_BASE_IMPLEMENTATION)
#define BASE_EXPORT __declspec(dllexport)
#else
#define BASE_EXPORT __declspec(dllimport)
#endif
#else
#define BASE_EXPORT __attribute__((visibility("default")))
#endif

#endif  // TOLVANE_HOST_BASE_BASE_EXPORT_H_
