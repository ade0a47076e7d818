// A host with its own epoll loop that gets Tolvane's replies through it.
//
//   epoll_host PACKAGE_DIR MEMBER...
//
// Loads the package, asks for every MEMBER asynchronously, and sleeps in
// epoll_wait on the UI loop's wake-up descriptor (beside whatever else the
// host would watch). Each time it is readable it runs the replies that wait,
// on this thread. Checks every reply against a synchronous read. Exit
// status 0 when all agree.
#include <sys/epoll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

constexpr char kPackageName[] = "epoll-example";
// Ends a wait that no reply ends, so that a lost wake-up fails the program
// instead of hanging it.
constexpr int kGiveUpMilliseconds = 30000;

struct Replies {
  std::vector<std::string> expected;  // From SyncGetContext, by member.
  int arrived = 0;
  int agreeing = 0;
};

// Runs on this thread, inside RunQueuedTasks. `bytes` is valid only during
// the call.
void OnMember(Replies* replies, std::size_t index, tolvane::OpResult result,
              const std::string& bytes) {
  ++replies->arrived;
  if (result.code == tolvane::kResultOk && bytes == replies->expected[index])
    ++replies->agreeing;
  else
    std::fprintf(stderr, "member %zu: code %d, %s\n", index, result.code,
                 result.message.c_str());
}

// Waits in epoll until every reply has run. False on the give-up time.
bool RunUntilReplied(const Replies& replies, int wanted, int* wake_ups) {
  const int wake_up_fd = base::GetUIMessageLoopWakeUpFd();
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (wake_up_fd < 0 || epoll_fd < 0) return false;
  epoll_event watch = {};
  watch.events = EPOLLIN;
  watch.data.fd = wake_up_fd;
  bool ok = ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_up_fd, &watch) == 0;
  while (ok && replies.arrived < wanted) {
    epoll_event ready[4];
    const int count = ::epoll_wait(epoll_fd, ready, 4, kGiveUpMilliseconds);
    if (count <= 0) {
      ok = false;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd != wake_up_fd) continue;  // The host's own fds.
      ++*wake_ups;
      // Runs what waits now; replies posted meanwhile wake epoll again.
      base::GetUIMessageLoop()->RunQueuedTasks();
    }
  }
  ::close(epoll_fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: epoll_host PACKAGE_DIR MEMBER...\n");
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

  Replies replies;
  const int wanted = argc - 2;
  for (int i = 0; i < wanted; ++i) {
    std::string bytes;
    package->SyncGetContext(base::SysUTF8ToWide(argv[2 + i]), bytes);
    replies.expected.push_back(bytes);
  }
  for (int i = 0; i < wanted; ++i) {
    package->AsyncGetContext(
        base::SysUTF8ToWide(argv[2 + i]),
        base::BindRepeating(&OnMember, &replies, static_cast<std::size_t>(i)));
  }
  int wake_ups = 0;
  const bool done = RunUntilReplied(replies, wanted, &wake_ups);

  package->Unload(tolvane::ResultCallback());
  manager->ReleasePackage(kPackageName);
  std::printf("replies: %d, wake-ups: %d\n", replies.arrived, wake_ups);
  if (!done || replies.agreeing != wanted) {
    std::printf("REPLIES MISSING OR DIFFERENT\n");
    return 1;
  }
  std::printf("all replies agree\n");
  return 0;
}
