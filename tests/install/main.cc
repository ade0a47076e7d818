// Gets the manager, creates, finds and releases packages, and reads their
// defaults, as a host does. Prints OK, or what went wrong and exits 1.
#include <cstdio>
#include <string>

#include "base/bind.h"
#include "base/string_types.h"
#include "base/ui_message_loop.h"
#include "tolvane/callbacks.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

// Failed checks are counted instead of ending the run, so one run reports them together; main
// turns a count above zero into exit code 1.
int g_failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

void CheckDefaults(tolvane::ITolvane* package) {
  Check(package->IsVerifySign(), "a new package verifies signatures");
  Check(package->GetUid().empty() && package->GetName().empty() &&
            package->GetVersion().empty(),
        "a new package has no identity");
  Check(!package->HasFile(BASE_WIDE("any")), "a new package holds nothing");
  // Preset so that a failed read which clears or fills its output argument shows up in the
  // comparison below.
  std::string bytes = "untouched";
  const tolvane::OpResult read = package->SyncGetContext(BASE_WIDE("any"), bytes);
  Check(read.code == 5 && read.message == "tarpackage not find" &&
            bytes == "untouched",
        "reading from a new package reports 5");
}

}  // namespace

int main() {
  tolvane::ITolvaneMgr* manager = GetTolvaneMgr();
  Check(manager != nullptr && manager == GetTolvaneMgr(), "one manager");
  // A null manager ends the run at once, since the calls below go through this pointer.
  if (manager == nullptr) return 1;
  Check(base::GetUIMessageLoop() != nullptr, "a UI message loop");

  Check(manager->GetHostData() == 0, "host data starts at 0");
  Check(manager->SetHostData(42) && manager->GetHostData() == 42,
        "host data is kept");
  Check(manager->ClearHostData() && manager->GetHostData() == 0,
        "host data clears");

  tolvane::ITolvane* first = manager->GetPackage("install-check");
  Check(first != nullptr, "GetPackage creates");
  Check(manager->GetPackage("install-check") == first, "GetPackage finds");
  // This lookup makes a second package under the other spelling, which is why both names are
  // released further down.
  Check(manager->GetPackage("INSTALL-CHECK") != first, "names are exact");
  CheckDefaults(first);

  // Moves the package off its default, so CheckDefaults after the release fails if the same name
  // still leads to the old state.
  first->SetVerifySign(false);
  Check(!first->SetRootPath(BASE_WIDE("/nonexistent")), "SetRootPath is false");
  tolvane::OpResult loaded;
  // The callback writes through a pointer to a local that is read on the next line, so the check
  // passes only if Load runs it before returning.
  first->Load(base::BindRepeating(
      [](tolvane::OpResult* out, tolvane::OpResult r) { *out = r; }, &loaded));
  Check(loaded.code == 5 && loaded.message == "rootPath is not/nonexistent",
        "Load reports a missing root");

  manager->ReleasePackage("install-check");
  manager->ReleasePackage("INSTALL-CHECK");
  // Releasing a name that has no package must simply return.
  manager->ReleasePackage("never-created");
  CheckDefaults(manager->GetPackage("install-check"));
  manager->ReleasePackage("install-check");

  if (g_failures != 0) return 1;
  std::printf("OK\n");
  return 0;
}
