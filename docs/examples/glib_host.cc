// A GLib host that gets Tolvane's replies through its GMainLoop.
//
//   glib_host PACKAGE_DIR MEMBER...
//
// Loads the package, asks for every MEMBER asynchronously, and runs a
// GMainLoop that watches the UI loop's wake-up descriptor
// (g_unix_fd_add). Each time it is readable the watch runs the replies that
// wait, on this, the main-loop thread. Checks every reply against a
// synchronous read. Exit status 0 when all agree.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

constexpr char kPackageName[] = "glib-example";
// Ends a main loop that no reply ends, so that a lost wake-up fails the
// program instead of hanging it.
constexpr guint kGiveUpSeconds = 30;

struct Host {
  GMainLoop* main_loop = nullptr;
  std::vector<std::string> expected;  // From SyncGetContext, by member.
  int wanted = 0;
  int arrived = 0;
  int agreeing = 0;
  int wake_ups = 0;
  bool gave_up = false;
};

// Runs on the main-loop thread, inside RunQueuedTasks. `bytes` is valid only
// during the call.
void OnMember(Host* host, std::size_t index, tolvane::OpResult result,
              const std::string& bytes) {
  ++host->arrived;
  if (result.code == tolvane::kResultOk && bytes == host->expected[index])
    ++host->agreeing;
  else
    std::fprintf(stderr, "member %zu: code %d, %s\n", index, result.code,
                 result.message.c_str());
  if (host->arrived == host->wanted) g_main_loop_quit(host->main_loop);
}

// The descriptor is readable: run what waits now. Replies posted meanwhile
// make it readable again, so the main loop's other sources get their turn.
gboolean OnWakeUp(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
  ++static_cast<Host*>(data)->wake_ups;
  base::GetUIMessageLoop()->RunQueuedTasks();
  return G_SOURCE_CONTINUE;
}

gboolean OnGiveUp(gpointer data) {
  auto* host = static_cast<Host*>(data);
  host->gave_up = true;
  g_main_loop_quit(host->main_loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: glib_host PACKAGE_DIR MEMBER...\n");
    return 2;
  }
  tolvane::ITolvaneMgr* manager = GetTolvaneMgr();
  tolvane::ITolvane* package = manager->GetPackage(kPackageName);
  package->SetRootPath(base::SysUTF8ToWide(argv[1]));
  tolvane::OpResult load;
  package->Load(base::BindRepeating(
      [](tolvane::OpResult* out, tolvane::OpResult r) { *out = r; }, &load));
  if (load.code != tolvane::kResultOk) {
    std::fprintf(stderr, "load failed: %s\n", load.message.c_str());
    manager->ReleasePackage(kPackageName);
    return 1;
  }
  const int wake_up_fd = base::GetUIMessageLoopWakeUpFd();
  if (wake_up_fd < 0) {
    std::fprintf(stderr, "no wake-up descriptor\n");
    manager->ReleasePackage(kPackageName);
    return 1;
  }

  Host host;
  host.main_loop = g_main_loop_new(nullptr, FALSE);
  host.wanted = argc - 2;
  for (int i = 0; i < host.wanted; ++i) {
    std::string bytes;
    package->SyncGetContext(base::SysUTF8ToWide(argv[2 + i]), bytes);
    host.expected.push_back(bytes);
  }
  const guint watch = g_unix_fd_add(wake_up_fd, G_IO_IN, &OnWakeUp, &host);
  const guint give_up = g_timeout_add_seconds(kGiveUpSeconds, &OnGiveUp, &host);
  for (int i = 0; i < host.wanted; ++i) {
    package->AsyncGetContext(
        base::SysUTF8ToWide(argv[2 + i]),
        base::BindRepeating(&OnMember, &host, static_cast<std::size_t>(i)));
  }
  if (host.arrived < host.wanted) g_main_loop_run(host.main_loop);
  g_source_remove(watch);
  if (!host.gave_up) g_source_remove(give_up);
  g_main_loop_unref(host.main_loop);

  package->Unload(tolvane::ResultCallback());
  manager->ReleasePackage(kPackageName);
  std::printf("replies: %d, wake-ups: %d\n", host.arrived, host.wake_ups);
  if (host.gave_up || host.agreeing != host.wanted) {
    std::printf("REPLIES MISSING OR DIFFERENT\n");
    return 1;
  }
  std::printf("all replies agree\n");
  return 0;
}
