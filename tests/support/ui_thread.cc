/*
 * Runs the UI message loop on a thread of its own and lets other threads hand it work. RunAndWait
 * goes through PostToUi and blocks on a promise that the posted task fulfils once the work has
 * returned.
 */
#include "support/ui_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "base/bind.h"
#include "base/location.h"
#include "base/ui_message_loop.h"

namespace tolvane::test {

void PostToUi(base::OnceClosure task) {
  base::GetUIMessageLoop()->task_runner()->PostTask(BASE_FROM_HERE,
                                                    std::move(task));
}

UiThread::UiThread() : thread_([] { base::GetUIMessageLoop()->Run(); }) {
  id_ = thread_.get_id();
}

UiThread::~UiThread() {
  base::GetUIMessageLoop()->Quit();
  thread_.join();
}

void UiThread::RunAndWait(std::function<void()> task) {
  std::promise<void> done;
  PostToUi(base::BindOnce(
      [](std::function<void()>* work, std::promise<void>* finished) {
        (*work)();
        finished->set_value();
      },
      &task, &done));
  ASSERT_EQ(done.get_future().wait_for(kLongWait), std::future_status::ready);
}

// The empty task serves as a marker behind those posted earlier.
void UiThread::Flush() {
  RunAndWait([] {});
}

}  // namespace tolvane::test
