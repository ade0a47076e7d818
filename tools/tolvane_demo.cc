// The main job's host program: loads the library at run time, as a host
// application does, and shows what the manager hands out.
//
//   tolvane_demo [LIBRARY [PACKAGE_DIR MEMBER]]
//
// LIBRARY defaults to the library built beside this program ("-" picks the
// default too). Given a package folder and a member name, it also loads the
// package and fetches the member asynchronously; the reply arrives on the UI
// loop, which on Windows runs inside an ordinary Win32 message pump.
#include <cstdio>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/process_io.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "tolvane/get_tolvane_mgr.h"

#if defined(_WIN32)
#include <windows.h>

#include "base/win32_ui_pump.h"
#else
#include <dlfcn.h>
#endif

namespace {

#if defined(_WIN32)

// tolvane.dll beside this program, through the wide API so that a folder
// with any name works.
std::string DefaultLibraryPath(const char* /*argv0*/) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(
        nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return base::SysWideToUTF8(path.substr(0, path.find_last_of(L"\\/") + 1) +
                             L"tolvane.dll");
}

GetTolvaneMgrFunction LoadLibraryEntry(const std::string& library) {
  std::printf("library: %s\n", library.c_str());
  const std::wstring path = base::SysUTF8ToWide(library);
  HMODULE module = ::LoadLibraryW(path.c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load it: error %lu\n", ::GetLastError());
    return nullptr;
  }
  // GetProcAddress returns a generic function pointer; the real type is
  // known from the name.
  return reinterpret_cast<GetTolvaneMgrFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(module, "GetTolvaneMgr")));
}

// Runs the calling thread's message pump until `done`, the way a Win32
// host's UI thread does; the UI loop's tasks arrive as window messages.
void RunUILoopUntil(const bool& done) {
  auto pump = base::Win32UIPump::Attach();
  if (!pump) {
    std::fprintf(stderr, "cannot attach the UI loop to the message pump\n");
    return;
  }
  MSG message;
  while (!done && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

#else

std::string DefaultLibraryPath(const char* argv0) {
  std::string dir = argv0;
  const auto slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  return dir + "/../lib/libtolvane.so";
}

GetTolvaneMgrFunction LoadLibraryEntry(const std::string& library) {
  std::printf("library: %s\n", library.c_str());
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load it: %s\n", dlerror());
    return nullptr;
  }
  return reinterpret_cast<GetTolvaneMgrFunction>(dlsym(handle, "GetTolvaneMgr"));
}

void RunUILoopUntil(const bool& done) {
  base::MessageLoop* ui = base::GetUIMessageLoop();
  while (!done) ui->RunFor(std::chrono::milliseconds(100));
}

#endif

// Loads the package at `directory` and fetches `member` asynchronously.
int FetchMember(tolvane::ITolvaneMgr* manager, const std::string& directory,
                const std::string& member) {
  tolvane::ITolvane* package = manager->GetPackage("fetch");
  package->SetRootPath(base::SysUTF8ToWide(directory));
  tolvane::OpResult loaded;
  package->Load(base::BindRepeating(
      [](tolvane::OpResult* out, tolvane::OpResult result) {
        *out = std::move(result);
      },
      &loaded));
  std::printf("load %s: code=%d message=\"%s\" name=\"%s\"\n",
              directory.c_str(), loaded.code, loaded.message.c_str(),
              package->GetName().c_str());
  if (loaded.code != tolvane::kResultOk) return 1;
  bool done = false;
  int code = -1;
  package->AsyncGetContext(
      base::SysUTF8ToWide(member),
      base::BindRepeating(
          [](bool* finished, int* out, const std::string* name,
             tolvane::OpResult result, const std::string& bytes) {
            std::printf("async %s: code=%d bytes=%zu message=\"%s\"\n",
                        name->c_str(), result.code, bytes.size(),
                        result.message.c_str());
            *out = result.code;
            *finished = true;
          },
          &done, &code, &member));
  RunUILoopUntil(done);
  manager->ReleasePackage("fetch");
  return code == tolvane::kResultOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args =
      base::ProgramArgumentsInUtf8(argc, argv);
  std::string library = !args.empty() ? args[0] : "-";
  if (library == "-") library = DefaultLibraryPath(argv[0]);
  GetTolvaneMgrFunction get_manager = LoadLibraryEntry(library);
  if (get_manager == nullptr) {
    std::fprintf(stderr, "no GetTolvaneMgr\n");
    return 1;
  }
  tolvane::ITolvaneMgr* manager = get_manager();
  std::printf("manager: %s\n",
              manager == get_manager() ? "one per process" : "NOT UNIQUE");
  tolvane::ITolvane* package = manager->GetPackage("demo");
  std::printf("package \"demo\": verify=%s uid=\"%s\" name=\"%s\" version=\"%s\"\n",
              package->IsVerifySign() ? "on" : "off", package->GetUid().c_str(),
              package->GetName().c_str(), package->GetVersion().c_str());
  std::string bytes;
  const tolvane::OpResult read =
      package->SyncGetContext(BASE_WIDE("readme.txt"), bytes);
  std::printf("read before loading: code=%d message=\"%s\"\n", read.code,
              read.message.c_str());
  manager->ReleasePackage("demo");
  if (args.size() > 2) return FetchMember(manager, args[1], args[2]);
  return 0;
}
