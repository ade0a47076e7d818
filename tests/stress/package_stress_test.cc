// Several host threads at once get, load, query, read (both ways), unload
// and release a few signed packages while a UI thread runs the reply loop.
//
// The test keeps the host contract: a package slot's reader-writer lock is
// held shared by queries and reads and exclusive by Load, Unload and
// ReleasePackage, so no package is loaded or released while it is in use.
// Every answer is checked against the package's known content; every
// asynchronous request is tracked: its callback runs at most once, and
// exactly once unless its package was unloaded or released after the
// request was made. A watchdog aborts the run if progress stops.
//
// TOLVANE_STRESS_SECONDS sets the time of the busy phase (default 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/message_loop.h"
#include "base/shared_lock_impl.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane_mgr.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPackageCount = 3;
constexpr int kHostThreads = 6;
constexpr int kMembersPerArchive = 12;
constexpr int kMaxOpsPerThread = 200000;
constexpr int kDefaultSeconds = 4;
constexpr uint32_t kSeed = 20261222;
// No operation finishing for this long is a hang (generous for sanitizers).
constexpr auto kHangTimeout = std::chrono::seconds(60);
constexpr char kMissingMember[] = "res/not-there.bin";

enum Op {
  kGetPackage, kLoad, kHasFile, kSyncGet, kAsyncGet, kUnload, kRelease,
  kOpCount
};
constexpr std::array<const char*, kOpCount> kOpNames = {
    "GetPackage", "Load", "HasFile", "SyncGetContext", "AsyncGetContext",
    "Unload", "ReleasePackage"};
// Relative weights: mostly reads, with enough Unload and Release to cut
// replies short. Counts printed are of calls made; a Load of a loaded slot,
// or a read or Unload of a released one, is skipped.
constexpr std::array<int, kOpCount> kOpWeights = {4, 6, 25, 30, 35, 3, 2};

std::chrono::seconds BusySeconds() {
  const char* text = std::getenv("TOLVANE_STRESS_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : kDefaultSeconds);
}

// Collects failures from any thread; gtest sees them once, at the end.
class Failures {
 public:
  void Add(std::string what) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (++count_ == 1) first_ = std::move(what);
  }
  int count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
  }
  std::string first() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  std::string first_;
};

// One asynchronous request and what came of it.
struct Request {
  const std::string* expected = nullptr;  // Null: the member does not exist.
  bool loaded_at_issue = false;
  int slot = 0;
  uint64_t generation = 0;  // The slot's generation when it was made.
  std::atomic<int> replies{0};
};

// A package on disk, with the bytes each member name must give.
struct PackageFixture {
  std::unique_ptr<test::ScopedTempDir> dir;
  std::vector<std::pair<std::string, std::string>> members;  // As served.
};

// The host's view of one package name.
struct Slot {
  std::string name;
  // Shared: reads. Exclusive: the rest. (Not std::shared_mutex: the MinGW
  // runtime's lets exclusive holds overlap.)
  base::internal::SharedLockImpl use;
  ITolvane* package = nullptr;       // Null once released.
  bool loaded = false;
  std::atomic<uint64_t> generation{0};  // Bumped by Unload and Release.
};

std::string Bytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

PackageFixture MakePackage(int index) {
  PackageFixture fixture;
  fixture.dir = std::make_unique<test::ScopedTempDir>();
  std::mt19937 random(kSeed + static_cast<uint32_t>(index));
  std::uniform_int_distribution<std::size_t> size(0, 3000);
  std::vector<std::pair<std::string, std::string>> a, b;
  for (int i = 0; i < kMembersPerArchive; ++i) {
    a.emplace_back("res/a-" + std::to_string(i) + ".bin", Bytes(random, size(random)));
    b.emplace_back("res/b-" + std::to_string(i) + ".bin", Bytes(random, size(random)));
  }
  // In both archives: "a.tar" sorts first, so its loader serves the name.
  a.emplace_back("shared.txt", "from a");
  b.emplace_back("shared.txt", "from b");
  test::TestPackage(fixture.dir->path())
      .Add("Manifest.xml", test::MakeManifest("uid-" + std::to_string(index),
                                              "stress", "1.0"))
      .Add("a.tar", test::MakeTar(a))
      .Add("b.tar", test::MakeTar(b))
      .WriteSignList();
  fixture.members = a;
  fixture.members.insert(fixture.members.end(), b.begin(), b.end() - 1);
  return fixture;
}

class PackageStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kPackageCount; ++i) {
      fixtures_.push_back(MakePackage(i));
      slots_[i].name = "stress-" + std::to_string(i);
    }
  }

  // One host thread: random operations until the deadline or its op budget.
  void HostThread(int index, Clock::time_point deadline) {
    std::mt19937 random(kSeed * 31 + static_cast<uint32_t>(index));
    std::discrete_distribution<int> pick_op(kOpWeights.begin(), kOpWeights.end());
    std::uniform_int_distribution<int> pick_slot(0, kPackageCount - 1);
    for (int n = 0; n < kMaxOpsPerThread && Clock::now() < deadline; ++n) {
      const Op op = static_cast<Op>(pick_op(random));
      const int slot = pick_slot(random);
      current_op_[index].store(op);
      bool called = true;  // False when the slot's state made it a no-op.
      switch (op) {
        case kGetPackage: GetPackage(slot); break;
        case kLoad: called = Load(slot); break;
        case kUnload: called = Unload(slot); break;
        case kRelease: Release(slot); break;
        default: called = Read(op, slot, random, requests_[index]); break;
      }
      if (called) op_counts_[op].fetch_add(1);
      progress_.fetch_add(1);
    }
    current_op_[index].store(kOpCount);
  }

  void GetPackage(int index) {
    Slot& slot = slots_[index];
    base::AutoSharedLock hold(slot.use);
    ITolvane* package = manager_.GetPackage(slot.name);
    if (package == nullptr) failures_.Add("GetPackage gave null");
    // Only exclusive holders set the pointer; readers compare.
    if (slot.package != nullptr && slot.package != package)
      failures_.Add("GetPackage gave another object for the same name");
  }

  bool Load(int index) {
    Slot& slot = slots_[index];
    base::AutoExclusiveLock hold(slot.use);
    if (slot.loaded) return false;
    if (slot.package == nullptr) {
      slot.package = manager_.GetPackage(slot.name);
      slot.package->SetRootPath(test::ToWide(fixtures_[index].dir->path()));
    }
    int reports = 0;
    OpResult outcome;
    slot.package->Load(base::BindRepeating([&](OpResult result) {
      ++reports;
      outcome = std::move(result);
    }));
    if (reports != 1) failures_.Add("Load reported other than once");
    if (outcome.code != kResultOk)
      failures_.Add("Load failed: " + outcome.message);
    slot.loaded = outcome.code == kResultOk;
    return true;
  }

  bool Unload(int index) {
    Slot& slot = slots_[index];
    base::AutoExclusiveLock hold(slot.use);
    if (slot.package == nullptr) return false;
    int reports = 0;
    slot.package->Unload(base::BindRepeating([&](OpResult result) {
      ++reports;
      if (result.code != kResultOk) failures_.Add("Unload failed");
    }));
    if (reports != 1) failures_.Add("Unload reported other than once");
    slot.loaded = false;
    slot.generation.fetch_add(1);
    return true;
  }

  void Release(int index) {
    Slot& slot = slots_[index];
    base::AutoExclusiveLock hold(slot.use);
    manager_.ReleasePackage(slot.name);
    slot.package = nullptr;
    slot.loaded = false;
    slot.generation.fetch_add(1);
  }

  bool Read(Op op, int index, std::mt19937& random,
            std::vector<std::unique_ptr<Request>>& requests) {
    Slot& slot = slots_[index];
    base::AutoSharedLock hold(slot.use);
    if (slot.package == nullptr) return false;
    const auto& members = fixtures_[index].members;
    // One pick in ten asks for a name that no archive holds.
    std::uniform_int_distribution<std::size_t> pick(0, members.size() * 10 / 9);
    const std::size_t which = pick(random);
    const bool exists = which < members.size();
    const std::string name = exists ? members[which].first : kMissingMember;
    const std::string* expected = exists ? &members[which].second : nullptr;
    const bool served = exists && slot.loaded;
    const base::WideString wide = test::Wide(name);

    if (op == kHasFile) {
      if (slot.package->HasFile(wide) != served)
        failures_.Add("HasFile wrong for " + name);
    } else if (op == kSyncGet) {
      std::string bytes = "before";
      const OpResult result = slot.package->SyncGetContext(wide, bytes);
      if (served && (result.code != kResultOk || bytes != *expected))
        failures_.Add("SyncGetContext gave wrong bytes for " + name);
      if (!served && (result.code != kResultPackageFailure || bytes != "before"))
        failures_.Add("SyncGetContext of an absent member for " + name);
    } else {
      auto request = std::make_unique<Request>();
      request->expected = expected;
      request->loaded_at_issue = slot.loaded;
      request->slot = index;
      request->generation = slot.generation.load();
      Request* tracked = request.get();
      requests.push_back(std::move(request));
      slot.package->AsyncGetContext(
          wide, base::BindRepeating(
                    [this, tracked](OpResult result, const std::string& bytes) {
                      OnReply(*tracked, result, bytes);
                    }));
    }
    return true;
  }

  void OnReply(Request& request, const OpResult& result, const std::string& bytes) {
    if (request.replies.fetch_add(1) != 0) failures_.Add("a callback ran twice");
    const bool served = request.expected != nullptr && request.loaded_at_issue;
    if (served && (result.code != kResultOk || bytes != *request.expected))
      failures_.Add("AsyncGetContext gave wrong bytes: " + result.message);
    if (!served && (result.code != kResultPackageFailure || !bytes.empty()))
      failures_.Add("AsyncGetContext of an absent member: " + result.message);
    replies_.fetch_add(1);
    progress_.fetch_add(1);
  }

  // Aborts the process if no operation or reply completes for kHangTimeout.
  void Watchdog() {
    std::unique_lock<std::mutex> hold(watchdog_mutex_);
    uint64_t seen = progress_.load();
    auto last_change = Clock::now();
    while (!watchdog_cv_.wait_for(hold, std::chrono::milliseconds(200),
                                  [this] { return done_; })) {
      const uint64_t now_seen = progress_.load();
      if (now_seen != seen) {
        seen = now_seen;
        last_change = Clock::now();
      } else if (Clock::now() - last_change > kHangTimeout) {
        std::fprintf(stderr, "package_stress_test: no progress for %llds; hung in:",
                     static_cast<long long>(kHangTimeout.count()));
        for (const auto& op : current_op_) {
          const int value = op.load();
          std::fprintf(stderr, " %s", value < kOpCount ? kOpNames[value] : "-");
        }
        std::fprintf(stderr, "\n");
        std::abort();
      }
    }
  }

  // Waits until every request that must be answered has been.
  void AwaitRequiredReplies() {
    for (const auto& per_thread : requests_) {
      for (const auto& request : per_thread) {
        if (slots_[request->slot].generation.load() != request->generation) continue;
        while (request->replies.load() == 0) std::this_thread::yield();
      }
    }
  }

  TolvaneMgr manager_;
  std::vector<PackageFixture> fixtures_;
  std::array<Slot, kPackageCount> slots_;
  std::array<std::vector<std::unique_ptr<Request>>, kHostThreads> requests_;
  std::array<std::atomic<int>, kOpCount> op_counts_{};
  std::array<std::atomic<int>, kHostThreads> current_op_{};
  std::atomic<uint64_t> progress_{0};
  std::atomic<uint64_t> replies_{0};
  Failures failures_;
  std::mutex watchdog_mutex_;
  std::condition_variable watchdog_cv_;
  bool done_ = false;
};

TEST_F(PackageStressTest, ConcurrentHostsGetRightBytesAndEachReplyAtMostOnce) {
  base::MessageLoop* ui = base::GetUIMessageLoop();
  std::thread ui_thread([ui] { ui->Run(); });
  std::thread watchdog([this] { Watchdog(); });

  const auto deadline = Clock::now() + BusySeconds();
  std::vector<std::thread> hosts;
  for (int i = 0; i < kHostThreads; ++i)
    hosts.emplace_back([this, i, deadline] { HostThread(i, deadline); });
  for (std::thread& host : hosts) host.join();
  AwaitRequiredReplies();
  for (int i = 0; i < kPackageCount; ++i) Release(i);

  ui->Quit();
  ui_thread.join();
  {
    std::lock_guard<std::mutex> hold(watchdog_mutex_);
    done_ = true;
  }
  watchdog_cv_.notify_one();
  watchdog.join();
  // Replies left behind belong to released packages: dropped when run.
  ui->RunUntilIdle();

  std::size_t issued = 0, dropped = 0;
  for (const auto& per_thread : requests_) {
    for (const auto& request : per_thread) {
      ++issued;
      EXPECT_LE(request->replies.load(), 1);
      if (request->replies.load() == 0) ++dropped;
    }
  }
  std::printf("stress: %lld s busy, %d host threads, %d packages\n",
              static_cast<long long>(BusySeconds().count()), kHostThreads,
              kPackageCount);
  for (int op = 0; op < kOpCount; ++op)
    std::printf("stress: %-16s %d\n", kOpNames[op], op_counts_[op].load());
  std::printf("stress: async requests %zu, replied %llu, dropped by unload or "
              "release %zu\n",
              issued, static_cast<unsigned long long>(replies_.load()), dropped);
  EXPECT_EQ(failures_.count(), 0) << "first: " << failures_.first();
  EXPECT_EQ(ui->PendingTaskCount(), 0u);
}

}  // namespace
}  // namespace tolvane
