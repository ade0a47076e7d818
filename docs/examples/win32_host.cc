// A Win32 host with its own GetMessage/DispatchMessage loop that gets
// Tolvane's replies through it, without base::Win32UIPump.
//
//   win32_host PACKAGE_DIR MEMBER...
//
// The UI loop's wake-up hook posts a thread message to this, the UI thread;
// the message loop runs the replies that wait when it takes that message.
// Checks every reply against a synchronous read. Exit status 0 when all
// agree.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "tolvane/get_tolvane_mgr.h"

namespace {

constexpr char kPackageName[] = "win32-example";
// The host's own message number for "replies wait".
constexpr UINT kRepliesWaiting = WM_APP + 1;
// Ends a loop that no reply ends, so that a lost wake-up fails the program
// instead of hanging it.
constexpr UINT kGiveUpMilliseconds = 30000;

struct Replies {
  std::vector<std::string> expected;  // From SyncGetContext, by member.
  int wanted = 0;
  int arrived = 0;
  int agreeing = 0;
};

// The wake-up hook: any thread, once each time replies start to wait. It
// only posts; the replies run on the UI thread.
void PostRepliesWaiting(DWORD ui_thread) {
  ::PostThreadMessageW(ui_thread, kRepliesWaiting, 0, 0);
}

// Runs on the UI thread, inside RunQueuedTasks. `bytes` is valid only during
// the call.
void OnMember(Replies* replies, std::size_t index, tolvane::OpResult result,
              const std::string& bytes) {
  ++replies->arrived;
  if (result.code == tolvane::kResultOk && bytes == replies->expected[index])
    ++replies->agreeing;
  else
    std::fprintf(stderr, "member %zu: code %d, %s\n", index, result.code,
                 result.message.c_str());
  if (replies->arrived == replies->wanted) ::PostQuitMessage(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win32_host PACKAGE_DIR MEMBER...\n");
    return 2;
  }
  // Paths cross the interface as UTF-16. (A real host takes them from
  // GetCommandLineW rather than from argv, which is in the ANSI code page.)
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

  // A thread has a message queue once it has asked for a message; make it
  // before the hook can post to it.
  MSG message;
  ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  base::GetUIMessageLoop()->SetWakeUpHook(
      base::BindRepeating(&PostRepliesWaiting, ::GetCurrentThreadId()));

  Replies replies;
  replies.wanted = argc - 2;
  for (int i = 0; i < replies.wanted; ++i) {
    std::string bytes;
    package->SyncGetContext(base::SysUTF8ToWide(argv[2 + i]), bytes);
    replies.expected.push_back(bytes);
  }
  for (int i = 0; i < replies.wanted; ++i) {
    package->AsyncGetContext(
        base::SysUTF8ToWide(argv[2 + i]),
        base::BindRepeating(&OnMember, &replies, static_cast<std::size_t>(i)));
  }

  const UINT_PTR give_up = ::SetTimer(nullptr, 0, kGiveUpMilliseconds, nullptr);
  int wake_ups = 0;
  bool gave_up = false;
  while (replies.arrived < replies.wanted &&
         ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kRepliesWaiting) {
      ++wake_ups;
      // Runs what waits now; replies posted meanwhile post a new message.
      base::GetUIMessageLoop()->RunQueuedTasks();
      continue;
    }
    if (message.message == WM_TIMER && message.wParam == give_up) {
      gave_up = true;
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::KillTimer(nullptr, give_up);
  // Once this returns the hook never posts again.
  base::GetUIMessageLoop()->SetWakeUpHook(base::RepeatingClosure());

  package->Unload(tolvane::ResultCallback());
  manager->ReleasePackage(kPackageName);
  std::printf("replies: %d, wake-ups: %d\n", replies.arrived, wake_ups);
  if (gave_up || replies.agreeing != replies.wanted) {
    std::printf("REPLIES MISSING OR DIFFERENT\n");
    return 1;
  }
  std::printf("all replies agree\n");
  return 0;
}
