#include "base/ui_message_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/thread.h"

namespace base {
namespace {

TEST(UIMessageLoopTest, IsOneLoopForTheProcess) {
  ASSERT_NE(GetUIMessageLoop(), nullptr);
  EXPECT_EQ(GetUIMessageLoop(), GetUIMessageLoop());
}

// The path of an asynchronous reply: a worker posts to the UI loop, and the
// reply runs on the thread that runs that loop, not on the worker.
TEST(UIMessageLoopTest, AReplyFromAWorkerRunsOnTheThreadRunningTheLoop) {
  std::promise<std::thread::id> ui_id;
  std::thread ui([&ui_id] {
    ui_id.set_value(std::this_thread::get_id());
    GetUIMessageLoop()->Run();
  });
  const std::thread::id expected = ui_id.get_future().get();

  Thread worker("ovrel.tarloader");
  ASSERT_TRUE(worker.Start());
  std::thread::id worker_id;
  std::thread::id reply_id;
  ASSERT_TRUE(worker.task_runner()->PostTask(
      BASE_FROM_HERE,
      BindOnce(
          [](std::thread::id* on_worker, std::thread::id* on_reply) {
            *on_worker = std::this_thread::get_id();
            GetUIMessageLoop()->task_runner()->PostTask(
                BASE_FROM_HERE, BindOnce(
                                    [](std::thread::id* out) {
                                      *out = std::this_thread::get_id();
                                      GetUIMessageLoop()->Quit();
                                    },
                                    on_reply));
          },
          &worker_id, &reply_id)));
  ui.join();  // Ends when the reply has quit the loop.
  worker.Stop();
  EXPECT_EQ(reply_id, expected);
  EXPECT_NE(reply_id, worker_id);
  EXPECT_EQ(GetUIMessageLoop()->PendingTaskCount(), 0u);
}

TEST(UIMessageLoopTest, RepliesWaitInOrderUntilTheHostRunsTheLoop) {
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetUIMessageLoop()->task_runner()->PostTask(
        BASE_FROM_HERE,
        BindOnce([](std::vector<int>* out, int v) { out->push_back(v); }, &ran,
                 i)));
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(GetUIMessageLoop()->RunUntilIdle(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace base
