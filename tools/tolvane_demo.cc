// The main job's host program: loads the library at run time, as a host
// application does, and shows what the manager hands out.
//
//   tolvane_demo [LIBRARY]
//
// LIBRARY defaults to the library built beside this program.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "tolvane/get_tolvane_mgr.h"

namespace {

std::string DefaultLibraryPath(const char* argv0) {
  std::string dir = argv0;
  const auto slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  return dir + "/../lib/libtolvane.so";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string library = argc > 1 ? argv[1] : DefaultLibraryPath(argv[0]);
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto get_manager =
      reinterpret_cast<GetTolvaneMgrFunction>(dlsym(handle, "GetTolvaneMgr"));
  if (get_manager == nullptr) {
    std::fprintf(stderr, "%s has no GetTolvaneMgr\n", library.c_str());
    return 1;
  }
  tolvane::ITolvaneMgr* manager = get_manager();
  std::printf("library: %s\n", library.c_str());
  std::printf("manager: %s\n", manager == get_manager() ? "one per process" : "NOT UNIQUE");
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
  return 0;
}
