// A complete small host of the Tolvane library.
//
//   host_example PACKAGE_DIR MEMBER
//
// Loads the package in PACKAGE_DIR, prints its identity, reads MEMBER once
// synchronously and once asynchronously (running the UI message loop on
// this, the "UI" thread, until the reply arrives), checks that both reads
// agree, then unloads and releases the package. Exit status 0 on success.
#include <cstdio>
#include <string>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

constexpr char kPackageName[] = "example";

// State the callbacks fill in. It lives on main's stack, which outlives
// every callback: Load runs its callback before returning, and the
// asynchronous reply runs inside Run below.
struct HostState {
  tolvane::OpResult load;
  tolvane::OpResult read;
  std::string bytes;
  bool replied = false;
};

// Runs on this thread, inside Load.
void OnLoaded(HostState* state, tolvane::OpResult result) {
  state->load = result;
}

// Runs on the thread that runs the UI message loop: this one, in Run.
// `bytes` is valid only during the call, so it is copied.
void OnMember(HostState* state, tolvane::OpResult result,
              const std::string& bytes) {
  state->read = result;
  state->bytes = bytes;
  state->replied = true;
  base::GetUIMessageLoop()->Quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_example PACKAGE_DIR MEMBER\n");
    return 2;
  }
  // Paths cross the interface as UTF-16. (On Windows, take them from
  // GetCommandLineW rather than from argv, which is in the ANSI code page.)
  const base::WideString root = base::SysUTF8ToWide(argv[1]);
  const base::WideString member = base::SysUTF8ToWide(argv[2]);

  tolvane::ITolvaneMgr* manager = GetTolvaneMgr();
  tolvane::ITolvane* package = manager->GetPackage(kPackageName);
  HostState state;

  package->SetRootPath(root);
  package->Load(base::BindRepeating(&OnLoaded, &state));
  if (state.load.code != tolvane::kResultOk) {
    std::fprintf(stderr, "load failed: code %d, %s\n", state.load.code,
                 state.load.message.c_str());
    manager->ReleasePackage(kPackageName);
    return 1;
  }
  std::printf("loaded %s: uid \"%s\", name \"%s\", version \"%s\"\n", argv[1],
              package->GetUid().c_str(), package->GetName().c_str(),
              package->GetVersion().c_str());

  if (!package->HasFile(member)) {
    std::fprintf(stderr, "no member %s\n", argv[2]);
    manager->ReleasePackage(kPackageName);
    return 1;
  }

  std::string sync_bytes;
  const tolvane::OpResult sync = package->SyncGetContext(member, sync_bytes);
  std::printf("SyncGetContext: code %d, %zu bytes\n", sync.code,
              sync_bytes.size());

  package->AsyncGetContext(member, base::BindRepeating(&OnMember, &state));
  base::GetUIMessageLoop()->Run();  // Returns once OnMember has quit it.
  std::printf("AsyncGetContext: code %d, %zu bytes\n", state.read.code,
              state.bytes.size());

  // Unload stops the archives' worker threads; ReleasePackage destroys the
  // package, after which `package` must not be used.
  package->Unload(tolvane::ResultCallback());
  manager->ReleasePackage(kPackageName);

  const bool ok = sync.code == tolvane::kResultOk && state.replied &&
                  state.read.code == tolvane::kResultOk &&
                  state.bytes == sync_bytes;
  std::printf("%s\n", ok ? "both reads agree" : "READS DIFFER");
  return ok ? 0 : 1;
}
