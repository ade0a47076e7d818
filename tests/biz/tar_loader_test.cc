#include "biz/tar_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "authoring/tar_writer.h"
#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "support/reply_log.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "support/ui_thread.h"

namespace tolvane {
namespace {

using test::kLongWait;
using test::PostToUi;

// Runs `body(t)` on `count` threads at once, t = 0 .. count - 1, and waits
// for them all.
void RunOnThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}
using test::Reply;
using test::ReplyLog;
using test::UiThread;

const std::string kBytes("data\0with\xff zero", 15);

std::string NotFind(const std::string& name) { return "not find" + name + "file"; }

void ExpectResult(const OpResult& result, int32_t code,
                  const std::string& message) {
  EXPECT_EQ(result.code, code);
  EXPECT_EQ(result.detail, 0);
  EXPECT_EQ(result.message, message);
}

class TarLoaderTest : public ::testing::Test {
 protected:
  TarLoaderTest() { base::GetUIMessageLoop()->RunUntilIdle(); }
  ~TarLoaderTest() override { base::GetUIMessageLoop()->RunUntilIdle(); }

  // Writes an archive with a regular file, a directory entry, a large member
  // and a member cut short, and initialises the loader on it.
  void InitLoader() {
    authoring::TarWriter writer;
    ASSERT_TRUE(writer.AddFile("dir/file.bin", kBytes));
    ASSERT_TRUE(writer.AddEntry("dir/", '5'));
    ASSERT_TRUE(writer.AddFile("large", Large()));
    ASSERT_TRUE(writer.AddFile("small", "s"));
    // Cut short: the header promises 1000 bytes, the file ends after 10.
    std::string archive = writer.Finish();
    archive.resize(archive.size() - 1024);  // No end marker.
    archive += authoring::MakeTarHeader("cut", '0', 1000) + std::string(10, 'c');
    test::WriteFile(dir_.Child("a.tar"), archive);
    ASSERT_TRUE(loader_->Init(dir_.ChildFilePath("a.tar")));
  }

  static const std::string& Large() {
    static const std::string large(4 << 20, 'L');
    return large;
  }

  // Waits until the latest read's record has `message`.
  bool WaitForLastMessage(const std::string& message) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (loader_->GetLastResult().message != message) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  test::ScopedTempDir dir_;
  std::unique_ptr<CTarLoader> loader_ = std::make_unique<CTarLoader>();
};

TEST_F(TarLoaderTest, InitOnMissingFileFailsWithWorkerRunning) {
  EXPECT_FALSE(loader_->Init(dir_.ChildFilePath("absent.tar")));
  ExpectResult(loader_->GetLastResult(), kResultLoaderFailure, "");
  EXPECT_FALSE(loader_->HasFile("anything"));
  // The worker runs all the same: a request is read there and answered.
  UiThread ui;
  ReplyLog log;
  EXPECT_TRUE(loader_->GetContext("x", log.Callback()));
  ASSERT_TRUE(log.WaitFor(1));
  ExpectResult(log.replies()[0].result, kResultLoaderFailure, NotFind("x"));
  EXPECT_EQ(log.replies()[0].thread, ui.id());
}

TEST_F(TarLoaderTest, HoldsRegularFilesUnderTheirExactNames) {
  InitLoader();
  ExpectResult(loader_->GetLastResult(), kResultOk, "");
  const auto expect_names = [this] {
    EXPECT_TRUE(loader_->HasFile("dir/file.bin"));
    EXPECT_TRUE(loader_->HasFile("cut"));
    EXPECT_FALSE(loader_->HasFile("dir/"));
    EXPECT_FALSE(loader_->HasFile("./dir/file.bin"));
    EXPECT_FALSE(loader_->HasFile("dir/File.bin"));
    std::string output;
    EXPECT_TRUE(loader_->SyncGetContext("small", output));
    EXPECT_EQ(output, "s");
    EXPECT_FALSE(loader_->SyncGetContext("smal", output));
  };
  // Right after Init look-ups may still search the ordered index; once a
  // request has been through the worker, the table it builds answers them.
  {
    SCOPED_TRACE("from Init on");
    expect_names();
  }
  UiThread ui;
  ReplyLog log;
  EXPECT_TRUE(loader_->GetContext("dir/file.bin", log.Callback()));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_EQ(log.replies()[0].bytes, kBytes);
  {
    SCOPED_TRACE("after the worker's first task");
    expect_names();
  }
}

TEST_F(TarLoaderTest, EachReadSetsTheLastResult) {
  InitLoader();
  struct Step {
    const char* name;
    bool read;
    int32_t code;
    std::string message;
    std::string bytes;  // Expected in the output afterwards.
  };
  const Step steps[] = {
      {"missing", false, kResultLoaderFailure, NotFind("missing"), "previous"},
      {"dir/file.bin", true, kResultOk, "", kBytes},
      {"cut", false, kResultLoaderFailure, "dataoutput is null", "previous"},
      {"small", true, kResultOk, "", "s"},
      {"dir/", false, kResultLoaderFailure, NotFind("dir/"), "previous"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::string output = "previous";
    EXPECT_EQ(loader_->SyncGetContext(step.name, output), step.read);
    EXPECT_EQ(output, step.bytes);
    ExpectResult(loader_->GetLastResult(), step.code, step.message);
    // The record is a copy: asking again gives the same.
    ExpectResult(loader_->GetLastResult(), step.code, step.message);
  }
}

TEST_F(TarLoaderTest, RepliesArriveOnTheUiThreadWithTheirOwnOutcome) {
  InitLoader();
  UiThread ui;
  ReplyLog log;
  loader_->GetContext("dir/file.bin", log.Callback(0));
  loader_->GetContext("missing", log.Callback(1));
  loader_->GetContext("cut", log.Callback(2));
  loader_->GetContext("small", log.Callback(3));
  ASSERT_TRUE(log.WaitFor(4));
  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(replies[i].tag, i);  // In request order.
    EXPECT_EQ(replies[i].thread, ui.id());
  }
  ExpectResult(replies[0].result, kResultOk, "");
  EXPECT_EQ(replies[0].bytes, kBytes);
  ExpectResult(replies[1].result, kResultLoaderFailure, NotFind("missing"));
  EXPECT_EQ(replies[1].bytes, "");
  ExpectResult(replies[2].result, kResultLoaderFailure, "dataoutput is null");
  EXPECT_EQ(replies[2].bytes, "");
  ExpectResult(replies[3].result, kResultOk, "");
  EXPECT_EQ(replies[3].bytes, "s");
}

TEST_F(TarLoaderTest, NullCallbackStillReads) {
  InitLoader();
  loader_->GetContext("missing", ContextCallback());
  ASSERT_TRUE(WaitForLastMessage(NotFind("missing")));
  loader_->GetContext("small", ContextCallback());
  ASSERT_TRUE(WaitForLastMessage(""));
  ExpectResult(loader_->GetLastResult(), kResultOk, "");
}

TEST_F(TarLoaderTest, SyncReadsAndWorkerReadsKeepTheirOwnOutcomes) {
  InitLoader();
  UiThread ui;
  ReplyLog log;
  constexpr int kRounds = 20;
  for (int i = 0; i < kRounds; ++i) {
    // Alternate which side fails, so that a reply carrying the record of
    // the other side's read shows.
    const bool worker_fails = i % 2 == 1;
    loader_->GetContext(worker_fails ? "missing" : "large", log.Callback(i));
    std::string output = "previous";
    OpResult outcome;
    const bool read =
        loader_->SyncGetContext(worker_fails ? "small" : "absent", output, &outcome);
    EXPECT_EQ(read, worker_fails);
    if (worker_fails) {
      ExpectResult(outcome, kResultOk, "");
      EXPECT_EQ(output, "s");
    } else {
      ExpectResult(outcome, kResultLoaderFailure, NotFind("absent"));
      EXPECT_EQ(output, "previous");
    }
  }
  ASSERT_TRUE(log.WaitFor(kRounds));
  for (const Reply& reply : log.replies()) {
    SCOPED_TRACE(reply.tag);
    if (reply.tag % 2 == 1) {
      ExpectResult(reply.result, kResultLoaderFailure, NotFind("missing"));
      EXPECT_EQ(reply.bytes, "");
    } else {
      ExpectResult(reply.result, kResultOk, "");
      EXPECT_EQ(reply.bytes.size(), Large().size());
    }
  }
}

TEST_F(TarLoaderTest, LookUpsAndReadsOverlapAcrossThreadsWithTheirOwnResults) {
  // Look-ups and reads share the archive; each read still reports its own
  // outcome, whatever ran beside it (ThreadSanitizer watches the sharing).
  InitLoader();
  UiThread ui;
  ReplyLog log;
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) loader_->GetContext("large", log.Callback(i));
  RunOnThreads(kThreads, [this](int t) {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_TRUE(loader_->HasFile("dir/file.bin"));
      EXPECT_FALSE(loader_->HasFile("dir/"));
      EXPECT_FALSE(loader_->HasFile("absent"));
      const bool fail = (i + t) % 2 == 0;
      std::string output = "previous";
      OpResult outcome;
      EXPECT_EQ(loader_->SyncGetContext(fail ? "absent" : "dir/file.bin",
                                        output, &outcome),
                !fail);
      if (fail) {
        ExpectResult(outcome, kResultLoaderFailure, NotFind("absent"));
        EXPECT_EQ(output, "previous");
      } else {
        ExpectResult(outcome, kResultOk, "");
        EXPECT_EQ(output, kBytes);
      }
    }
  });
  ASSERT_TRUE(log.WaitFor(kRounds));
  for (const Reply& reply : log.replies()) {
    ExpectResult(reply.result, kResultOk, "");
    EXPECT_EQ(reply.bytes.size(), Large().size());
  }
}

TEST_F(TarLoaderTest, RequestsFromManyThreadsEachArriveOnceInTheirOrder) {
  // Callers queue at once while the worker keeps emptying the queue and
  // going idle: no request may be lost, answered twice, or overtake an
  // earlier one of the same caller.
  InitLoader();
  UiThread ui;
  ReplyLog log;
  constexpr int kThreads = 6;
  constexpr int kEach = 400;
  RunOnThreads(kThreads, [this, &log](int t) {
    for (int i = 0; i < kEach; ++i) {
      loader_->GetContext(i % 3 == 0 ? "absent" : "small",
                          log.Callback(t * kEach + i));
      if (i % 50 == 0) std::this_thread::yield();  // Let the worker idle.
    }
  });
  ASSERT_TRUE(log.WaitFor(kThreads * kEach));
  UiThread::Flush();
  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const Reply& reply : replies) {
    const int thread = reply.tag / kEach;
    const int request = reply.tag % kEach;
    EXPECT_EQ(request, next[thread]) << "caller " << thread;
    next[thread] = request + 1;
    EXPECT_EQ(reply.result.code, request % 3 == 0 ? kResultLoaderFailure
                                                   : kResultOk);
  }
}

TEST_F(TarLoaderTest, RequestQueuedAsTheWorkerGoesIdleIsServed) {
  // Queued after the worker's last look at the queue and before it marks
  // the queue idle: the request finds the worker still serving and wakes
  // nothing, so the worker must find it itself.
  UiThread ui;
  ReplyLog log;
  // Worker thread only. Shared, for the hook runs each time the worker goes
  // idle, after this body too, until the fixture ends the loader.
  const auto queued_late = std::make_shared<bool>(false);
  loader_->SetBeforeIdleHookForTesting([this, queued_late, &log] {
    if (*queued_late) return;
    *queued_late = true;
    loader_->GetContext("small", log.Callback(2));
  });
  InitLoader();
  loader_->GetContext("small", log.Callback(1));
  ASSERT_TRUE(log.WaitFor(2)) << "the request queued as the worker went idle "
                                 "was never served";
  UiThread::Flush();
  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].tag, 1);
  EXPECT_EQ(replies[1].tag, 2);
  ExpectResult(replies[1].result, kResultOk, "");
  EXPECT_EQ(replies[1].bytes, "s");
}

// A reply read before the loader stopped, still waiting for the UI thread,
// is dropped whether the loader is gone by then or still held (a read on
// another thread may hold it past the package's Unload).
TEST_F(TarLoaderTest, StoppedOrReleasedLoaderDropsItsQueuedReply) {
  const struct {
    const char* what;
    std::function<void(std::unique_ptr<CTarLoader>*)> end;
  } cases[] = {
      {"released", [](std::unique_ptr<CTarLoader>* loader) { loader->reset(); }},
      {"stopped, still held",
       [](std::unique_ptr<CTarLoader>* loader) { (*loader)->Stop(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loader_ = std::make_unique<CTarLoader>();
    InitLoader();
    ReplyLog log;
    base::MessageLoop* ui = base::GetUIMessageLoop();
    const std::size_t before = ui->PendingTaskCount();
    loader_->GetContext("small", log.Callback());
    // No thread runs the UI loop yet, so the reply waits in its queue.
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (ui->PendingTaskCount() == before &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(ui->PendingTaskCount(), before);
    c.end(&loader_);
    // The reply's task runs and delivers nothing.
    EXPECT_EQ(ui->RunUntilIdle(), 0u);
    EXPECT_EQ(ui->PendingTaskCount(), 0u);
    EXPECT_TRUE(log.replies().empty());
  }
}

// The UI loop discards a reply's task unrun, either queued (Shutdown with
// the reply waiting) or at the post (the reply came while the loop was
// shut): the reply is dropped, its callback released unrun, and later
// replies come as usual.
TEST_F(TarLoaderTest, RepliesTheUiLoopDiscardsAreDroppedAndLaterOnesStillCome) {
  base::MessageLoop* ui = base::GetUIMessageLoop();
  for (const bool shut_before_the_reply : {false, true}) {
    SCOPED_TRACE(shut_before_the_reply ? "post refused" : "queued task discarded");
    loader_ = std::make_unique<CTarLoader>();
    InitLoader();
    // The dropped request lets go of `held` when it is destroyed.
    auto held = std::make_shared<int>(0);
    if (shut_before_the_reply) ui->Shutdown();
    const std::size_t before = ui->PendingTaskCount();
    loader_->GetContext(
        "small",
        base::BindRepeating(
            [](std::shared_ptr<int> count, OpResult, const std::string&) {
              ++*count;
            },
            held));
    // Until the post was refused, or the reply's task waits in the loop.
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while ((shut_before_the_reply ? held.use_count() > 1
                                  : ui->PendingTaskCount() == before) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!shut_before_the_reply) ui->Shutdown();
    ui->Restart();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(loader_->QueuedReplyCountForTesting(), 0u);

    ReplyLog log;
    {
      UiThread running;
      for (int tag = 0; tag < 5; ++tag)
        loader_->GetContext("small", log.Callback(tag));
      ASSERT_TRUE(log.WaitFor(5));
      UiThread::Flush();
    }
    EXPECT_EQ(*held, 0);
    const std::vector<Reply> replies = log.replies();
    ASSERT_EQ(replies.size(), 5u);
    for (int tag = 0; tag < 5; ++tag) {
      EXPECT_EQ(replies[tag].tag, tag);
      EXPECT_EQ(replies[tag].bytes, "s");
    }
  }
}

// Replies that wait behind one task of the UI loop are still its items one
// by one: counted each, and a Quit returns after the reply in progress.
TEST_F(TarLoaderTest, BatchedRepliesAreCountedAndQuitOneByOne) {
  InitLoader();
  base::MessageLoop* ui = base::GetUIMessageLoop();
  constexpr int kReplies = 20;
  constexpr int kQuitAt = 4;
  ReplyLog log;
  for (int tag = 0; tag < kReplies; ++tag) {
    loader_->GetContext(
        "small", base::BindRepeating(
                     [](ReplyLog* to, int t, OpResult result,
                        const std::string& bytes) {
                       to->Add(t, std::move(result), bytes);
                       if (t == kQuitAt) base::GetUIMessageLoop()->Quit();
                     },
                     &log, tag));
  }
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  while (loader_->QueuedReplyCountForTesting() < kReplies &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(loader_->QueuedReplyCountForTesting(), std::size_t{kReplies});
  EXPECT_EQ(ui->PendingTaskCount(), 1u);

  ui->Run();
  EXPECT_EQ(log.replies().size(), std::size_t{kQuitAt + 1});
  EXPECT_EQ(ui->RunQueuedTasks(), std::size_t{kReplies - kQuitAt - 1});
  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), std::size_t{kReplies});
  for (int tag = 0; tag < kReplies; ++tag) EXPECT_EQ(replies[tag].tag, tag);
  EXPECT_EQ(ui->RunUntilIdle(), 0u);
}

TEST_F(TarLoaderTest, StopClosesTheArchiveAndIsRepeatable) {
  InitLoader();
  EXPECT_TRUE(loader_->Stop());
  EXPECT_FALSE(loader_->HasFile("small"));
  std::string output = "previous";
  EXPECT_FALSE(loader_->SyncGetContext("small", output));
  EXPECT_EQ(output, "previous");
  ExpectResult(loader_->GetLastResult(), kResultLoaderFailure, NotFind("small"));
  EXPECT_TRUE(loader_->Stop());
  ExpectResult(loader_->GetLastResult(), kResultLoaderFailure, NotFind("small"));
}

TEST_F(TarLoaderTest, RequestWithoutRunningWorkerIsDropped) {
  // Before Init, and after Stop: the request and its callback are destroyed
  // at once, unrun.
  auto sentinel = std::make_shared<int>(0);
  const auto callback = [&sentinel] {
    return base::BindRepeating(
        [](std::shared_ptr<int> held, OpResult, const std::string&) { ++*held; },
        sentinel);
  };
  EXPECT_TRUE(loader_->GetContext("small", callback()));
  EXPECT_EQ(sentinel.use_count(), 1);
  InitLoader();
  loader_->Stop();
  EXPECT_TRUE(loader_->GetContext("small", callback()));
  EXPECT_EQ(sentinel.use_count(), 1);
  EXPECT_EQ(base::GetUIMessageLoop()->RunUntilIdle(), 0u);
  EXPECT_EQ(*sentinel, 0);
}

}  // namespace
}  // namespace tolvane
