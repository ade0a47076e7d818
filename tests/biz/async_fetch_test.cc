// Asynchronous fetch end to end: the read runs on the archive's worker and
// the host's callback on a real UI thread running the host's UI loop.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane.h"
#include "support/reply_log.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "support/ui_thread.h"
#include "tolvane/get_tolvane_mgr.h"

namespace tolvane {
namespace {

using test::kLongWait;
using test::PostToUi;
using test::Reply;
using test::ReplyLog;
using test::UiThread;
using test::MakeTar;
using test::Wide;

// Each test writes a package of tar archives to a temporary folder, loads it through the manager,
// fetches members with AsyncGetContext and checks what a ReplyLog recorded. The tests share one
// package name and one UI message loop, so the fixture empties the loop first and releases the
// package last. Tests about a reply still in flight block the UI thread with a UiGate, wait until
// the reply is queued, and only then open the gate. They flush the loop before counting, because a
// dropped or repeated reply shows only once the queue has run out.
constexpr char kPackageName[] = "async-fetch-test";

// Holds the UI thread inside one task until Open (or destruction), so that
// replies pile up in the UI loop's queue without running.
class UiGate {
 public:
  // Returns only once the UI thread is inside the gate's task. The loop has then taken that task,
  // so WaitForQueued(1) cannot mistake it for a reply. A UiThread must already be running, or the
  // wait below times out.
  UiGate() {
    std::promise<void> entered;
    std::future<void> is_inside = entered.get_future();
    // The promise can only be moved, hence BindOnce. The task owns it and its own shared future
    // and never refers to the gate, so the gate may be destroyed while the task is still waking
    // up.
    PostToUi(base::BindOnce(
        [](std::promise<void> inside, std::shared_future<void> open) {
          inside.set_value();
          open.wait();
        },
        std::move(entered), open_.get_future().share()));
    EXPECT_EQ(is_inside.wait_for(kLongWait), std::future_status::ready);
  }
  // Tests declare the gate after their UiThread, so when an ASSERT returns early this frees the UI
  // thread before the UiThread is destroyed.
  ~UiGate() { Open(); }
  UiGate(const UiGate&) = delete;
  UiGate& operator=(const UiGate&) = delete;

  void Open() {
    // A promise throws if it is set twice, and the destructor calls Open again after a test has
    // done so.
    if (!opened_) open_.set_value();
    opened_ = true;
  }

  // Waits until the UI loop holds `count` tasks it has not taken.
  static bool WaitForQueued(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    // The count is a lower bound: more tasks than asked for also end the wait.
    while (base::GetUIMessageLoop()->PendingTaskCount() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Waits until `package` has `count` replies read and waiting behind the
  // gate (the replies of one archive share a UI task).
  static bool WaitForReplies(ITolvane* package, std::size_t count) {
    // The cast is unchecked, so `package` must really be a Tolvane.
    auto* tolvane = static_cast<Tolvane*>(package);
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (tolvane->QueuedReplyCountForTesting() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::promise<void> open_;
  bool opened_ = false;
};

// The length is explicit because the bytes hold a NUL: built from the literal alone, the string
// would stop after "res". The 15 are 3 + 1 + 5 + 2 + 4. The space after \x80 also matters, since a
// hex escape would swallow the "e" of "end" as another digit.
const std::string kPayload("res\0bytes\xFF\x80 end", 15);

class AsyncFetchTest : public ::testing::Test {
 protected:
  AsyncFetchTest() : package_(GetTolvaneMgr()->GetPackage(kPackageName)) {
    base::GetUIMessageLoop()->RunUntilIdle();  // Nothing left from others.
  }
  // This body runs before temp_ is destroyed, so the package is released while its folder still
  // exists.
  ~AsyncFetchTest() override { GetTolvaneMgr()->ReleasePackage(kPackageName); }

  // Writes a package of the given archives and loads it.
  void LoadArchives(
      const std::vector<std::pair<std::string, std::string>>& archives) {
    test::TestPackage package(temp_.Child("pkg"));
    for (const auto& [name, tar] : archives) package.Add(name, tar);
    package.WriteSignList();
    package_->SetRootPath(test::ToWide(package.directory()));
    OpResult report;
    // The result goes through a pointer to a local and is read right after the call, so this
    // relies on Load reporting before it returns.
    package_->Load(base::BindRepeating(
        [](OpResult* out, OpResult result) { *out = std::move(result); },
        &report));
    ASSERT_EQ(report.code, 0) << report.message;
  }

  void LoadDefault() {
    LoadArchives({{"a.tar", MakeTar({{"dir/res.bin", kPayload}, {"b", "bee"}})}});
  }

  test::ScopedTempDir temp_;
  ITolvane* package_;
};

TEST_F(AsyncFetchTest, DeliversExactBytesOnTheUiThread) {
  UiThread ui;
  LoadDefault();
  ReplyLog log;
  package_->AsyncGetContext(Wide("dir/res.bin"), log.Callback());
  ASSERT_TRUE(log.WaitFor(1));
  // Gives a second, unwanted reply the chance to arrive before the count is checked.
  UiThread::Flush();

  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].result.code, 0);
  EXPECT_EQ(replies[0].result.detail, 0);
  EXPECT_EQ(replies[0].result.message, "");
  EXPECT_EQ(replies[0].bytes, kPayload);
  EXPECT_EQ(replies[0].thread, ui.id());
}

TEST_F(AsyncFetchTest, MemberNoArchiveHoldsIsReportedBeforeReturning) {
  struct Case {
    const char* what;
    bool load;
    bool unload;
    const char* member;
  };
  const Case kCases[] = {
      {"absent from the archives", true, false, "absent.txt"},
      {"not ASCII", true, false, "r\xC3\xA9s.txt"},
      {"a name only differing in case", true, false, "B"},
      {"never loaded", false, false, "b"},
      {"unloaded", true, true, "b"},
  };
  UiThread ui;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh package. Otherwise "never loaded" would find the "b" that the
    // case before it had loaded.
    GetTolvaneMgr()->ReleasePackage(kPackageName);
    package_ = GetTolvaneMgr()->GetPackage(kPackageName);
    if (c.load) LoadDefault();
    if (c.unload) package_->Unload(ResultCallback());

    ReplyLog log;
    package_->AsyncGetContext(Wide(c.member), log.Callback());
    const std::vector<Reply> replies = log.replies();  // No waiting.
    ASSERT_EQ(replies.size(), 1u);
    // This reply comes on the calling thread, although a UI thread is running.
    EXPECT_EQ(replies[0].thread, std::this_thread::get_id());
    EXPECT_EQ(replies[0].result.code, 5);
    EXPECT_EQ(replies[0].result.detail, 0);
    // The name follows the text with no separator, as in "package file not findabsent.txt".
    EXPECT_EQ(replies[0].result.message,
              std::string("package file not find") + c.member);
    EXPECT_EQ(replies[0].bytes, "");
    UiThread::Flush();
    EXPECT_EQ(log.replies().size(), 1u);
  }
}

TEST_F(AsyncFetchTest, FirstArchiveHoldingTheNameServesIt) {
  UiThread ui;
  LoadArchives({{"a.tar", MakeTar({{"same", "from a"}})},
                {"b.tar", MakeTar({{"same", "from b"}, {"other", "b only"}})}});
  ReplyLog log;
  // The tags tell the replies apart, so the test does not depend on which archive answers first.
  package_->AsyncGetContext(Wide("same"), log.Callback(1));
  package_->AsyncGetContext(Wide("other"), log.Callback(2));
  ASSERT_TRUE(log.WaitFor(2));
  std::map<int, std::string> bytes;
  for (const Reply& reply : log.replies()) bytes[reply.tag] = reply.bytes;
  EXPECT_EQ(bytes[1], "from a");
  EXPECT_EQ(bytes[2], "b only");
}

TEST_F(AsyncFetchTest, ReleaseBeforeTheReplyRunsDropsIt) {
  UiThread ui;
  LoadDefault();
  ReplyLog log;
  UiGate gate;
  package_->AsyncGetContext(Wide("b"), log.Callback());
  ASSERT_TRUE(UiGate::WaitForQueued(1));  // The reply waits on the UI loop.
  GetTolvaneMgr()->ReleasePackage(kPackageName);
  gate.Open();
  UiThread::Flush();
  EXPECT_TRUE(log.replies().empty());
  // The old pointer must not be used after the release; this also gives the fixture's destructor a
  // package to release.
  package_ = GetTolvaneMgr()->GetPackage(kPackageName);
}

// The host releases the package from inside its own callback: the reply
// path must not touch the package or loader afterwards, and a reply queued
// behind it for the same package must be dropped.
TEST_F(AsyncFetchTest, ReleaseFromInsideTheCallback) {
  UiThread ui;
  LoadDefault();
  ReplyLog log;
  UiGate gate;
  const ContextCallback releasing = base::BindRepeating(
      [](ReplyLog* replies, OpResult result, const std::string& bytes) {
        // The release comes before `bytes` is read: it is a reference, so it must not depend on
        // the package staying alive.
        GetTolvaneMgr()->ReleasePackage(kPackageName);
        replies->Add(1, std::move(result), bytes);  // Bytes still valid.
      },
      &log);
  package_->AsyncGetContext(Wide("dir/res.bin"), releasing);
  package_->AsyncGetContext(Wide("b"), log.Callback(2));
  // Both members lie in a.tar and may share one UI task, so waiting for two queued tasks could
  // time out.
  ASSERT_TRUE(UiGate::WaitForReplies(package_, 2));
  gate.Open();
  UiThread::Flush();

  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].tag, 1);
  EXPECT_EQ(replies[0].bytes, kPayload);
  package_ = GetTolvaneMgr()->GetPackage(kPackageName);
}

TEST_F(AsyncFetchTest, UnloadFromInsideTheCallback) {
  UiThread ui;
  LoadDefault();
  ReplyLog log;
  OpResult unload_report;
  // A value no success gives, so the later check for 0 proves that Unload ran its callback.
  unload_report.code = -1;
  UiGate gate;
  const ContextCallback unloading = base::BindRepeating(
      [](ITolvane* package, OpResult* unloaded, ReplyLog* replies,
         OpResult result, const std::string& bytes) {
        package->Unload(base::BindRepeating(
            [](OpResult* out, OpResult r) { *out = std::move(r); }, unloaded));
        replies->Add(1, std::move(result), bytes);
      },
      package_, &unload_report, &log);
  package_->AsyncGetContext(Wide("dir/res.bin"), unloading);
  package_->AsyncGetContext(Wide("b"), log.Callback(2));
  ASSERT_TRUE(UiGate::WaitForReplies(package_, 2));
  gate.Open();
  UiThread::Flush();

  const std::vector<Reply> replies = log.replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes, kPayload);
  EXPECT_EQ(unload_report.code, 0);
  // Unlike a release, Unload leaves package_ usable; it just no longer finds the member.
  EXPECT_FALSE(package_->HasFile(Wide("b")));
}

TEST_F(AsyncFetchTest, NullCallbackIsNeverRun) {
  UiThread ui;
  LoadDefault();
  // The absent name takes the path that replies at once, and "b" below takes the path through the
  // worker; both must cope with a null callback.
  package_->AsyncGetContext(Wide("absent"), ContextCallback());
  package_->AsyncGetContext(Wide("b"), ContextCallback());
  // The same worker serves this one after the null one; the package works on.
  ReplyLog log;
  package_->AsyncGetContext(Wide("b"), log.Callback());
  ASSERT_TRUE(log.WaitFor(1));
  UiThread::Flush();
  ASSERT_EQ(log.replies().size(), 1u);
  EXPECT_EQ(log.replies()[0].bytes, "bee");
}

TEST_F(AsyncFetchTest, FetchFromTheUiThreadRepliesAsALaterTask) {
  UiThread ui;
  LoadDefault();
  ReplyLog log;
  // Starts as true so that the test fails if the task never runs.
  bool replied_inside = true;
  // The task itself keeps the UI thread busy, so no UiGate is needed, and being already taken it
  // is not counted as queued.
  UiThread::RunAndWait([&] {
    package_->AsyncGetContext(Wide("b"), log.Callback());
    // Once the reply is queued behind this task it must still wait its turn.
    EXPECT_TRUE(UiGate::WaitForQueued(1));
    replied_inside = !log.replies().empty();
  });
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_FALSE(replied_inside);
  EXPECT_EQ(log.replies()[0].thread, ui.id());
  EXPECT_EQ(log.replies()[0].bytes, "bee");
}

// Several host threads fetch from four archives at once: every request gets
// exactly one reply, with its own member's bytes, on the UI thread.
TEST_F(AsyncFetchTest, ManyFetchesInFlightEachArriveOnce) {
  constexpr int kArchives = 4;
  constexpr int kMembersPerArchive = 16;
  constexpr int kFetchingThreads = 4;
  std::vector<std::pair<std::string, std::string>> archives;
  std::vector<std::pair<std::string, std::string>> members;  // name, bytes
  for (int a = 0; a < kArchives; ++a) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int m = 0; m < kMembersPerArchive; ++m) {
      const std::string name = "a" + std::to_string(a) + "/m" + std::to_string(m);
      // Contents differ by archive letter, length and trailing name, so a mixed-up or shortened
      // reply shows. "a0/m0" holds 1 + 5 = 6 bytes and "a0/m15" holds 1456 + 6 = 1462.
      files.emplace_back(name, std::string(1 + 97 * m, static_cast<char>('a' + a)) + name);
      members.push_back(files.back());
    }
    archives.emplace_back("part" + std::to_string(a) + ".tar", MakeTar(files));
  }
  UiThread ui;
  LoadArchives(archives);

  ReplyLog log;
  std::vector<std::thread> fetchers;
  for (int t = 0; t < kFetchingThreads; ++t) {
    fetchers.emplace_back([&, t] {
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Packs thread and member into one tag, which works while there are fewer than 1000
        // members; here there are 64. Thread 2 fetching member 17 gives 2017, and 2017 % 1000
        // leads back to 17, "a1/m1".
        const int tag = t * 1000 + static_cast<int>(i);
        package_->AsyncGetContext(Wide(members[i].first), log.Callback(tag));
      }
    });
  }
  for (std::thread& fetcher : fetchers) fetcher.join();
  // 64 members times 4 threads makes 256 replies.
  const std::size_t expected = members.size() * kFetchingThreads;
  ASSERT_TRUE(log.WaitFor(expected));
  UiThread::Flush();

  const std::vector<Reply> replies = log.replies();
  EXPECT_EQ(replies.size(), expected);
  std::map<int, int> seen;
  for (const Reply& reply : replies) {
    ++seen[reply.tag];
    const auto& member = members[static_cast<std::size_t>(reply.tag % 1000)];
    EXPECT_EQ(reply.result.code, 0) << member.first;
    EXPECT_EQ(reply.bytes, member.second) << member.first;
    EXPECT_EQ(reply.thread, ui.id());
  }
  // The total alone could hide a lost reply behind a repeated one: 256 replies with one tag twice
  // hold only 255 different tags.
  EXPECT_EQ(seen.size(), expected);
  for (const auto& [tag, count] : seen) EXPECT_EQ(count, 1) << tag;
}

}  // namespace
}  // namespace tolvane
