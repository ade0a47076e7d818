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

}  // namespace base

#endif  // TOLVANE_HOST_BASE_UI_MESSAGE_LOOP_H_
