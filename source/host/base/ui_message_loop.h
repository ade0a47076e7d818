// The host's UI message loop: the one loop to which asynchronous replies are
// posted.
//
// There is exactly one per process, in this module, so a host program and the
// library share it. The host designates its UI thread by running the loop
// there, and only there:
//
//   base::MessageLoop* ui = base::GetUIMessageLoop();
//   ui->Run();            // until ui->Quit(), from any thread or a task
//   ui->RunUntilIdle();   // or: drain what is queued, e.g. once per frame
//   ui->RunQueuedTasks(); // or: from the host's own event loop when woken
//
// A host's own event loop learns that replies wait from a wake-up hook
// (MessageLoop::SetWakeUpHook) or, on Linux, from a descriptor
// (GetUIMessageLoopWakeUpFd below).
//
// Replies posted while no thread runs the loop wait in its queue, in order,
// until one does; none is dropped or run elsewhere. The loop is never
// destroyed, so replies still queued at process exit are neither run nor
// destroyed (their code may live in a module that is already gone).
#ifndef TOLVANE_HOST_BASE_UI_MESSAGE_LOOP_H_
#define TOLVANE_HOST_BASE_UI_MESSAGE_LOOP_H_

#include "base/base_export.h"
#include "base/message_loop.h"

namespace base {

// Never null; the same loop for the life of the process.
BASE_EXPORT MessageLoop* GetUIMessageLoop();

#if defined(__linux__)
// A descriptor (an eventfd, close-on-exec, non-blocking) that is readable
// while tasks wait on the UI loop, for a host that waits in poll, epoll or
// GLib: on readable, call GetUIMessageLoop()->RunQueuedTasks() on the UI
// thread. Running the loop (any of its Run calls) drains it, so it is not
// readable once the queue is empty and no post races with that; a post at
// that moment may leave it readable with nothing queued: running the loop
// then runs nothing and drains it. Any number of tasks queued before the
// host runs the loop make it readable once. Works beside a wake-up hook.
//
// Created on the first call (and made readable at once if tasks are
// waiting); the same descriptor for the rest of the process. The host never
// closes or reads it. -1 if it cannot be created.
BASE_EXPORT int GetUIMessageLoopWakeUpFd();
#endif

}  // namespace base

#endif  // TOLVANE_HOST_BASE_UI_MESSAGE_LOOP_H_
