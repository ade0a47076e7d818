// Member access and unloading of one package object, with its archives
// added directly (construct a loader, Init, append), as loading does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "authoring/tar_writer.h"
#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

using test::Wide;

constexpr auto kLongWait = std::chrono::seconds(30);
constexpr char kTarPackageNotFind[] = "tarpackage not find";

void ExpectResult(const OpResult& result, int32_t code,
                  const std::string& message) {
  EXPECT_EQ(result.code, code);
  EXPECT_EQ(result.detail, 0);
  EXPECT_EQ(result.message, message);
}

struct Reply {
  OpResult result;
  std::string bytes;
  std::thread::id thread;
};

void Record(std::vector<Reply>* replies, OpResult result,
            const std::string& bytes) {
  replies->push_back(Reply{std::move(result), bytes, std::this_thread::get_id()});
}

// Waits until the UI loop holds at least `count` tasks, while no thread runs
// it.
bool WaitForQueued(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  while (base::GetUIMessageLoop()->PendingTaskCount() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class PackageMemberTest : public ::testing::Test {
 protected:
  // The test thread plays the host's UI thread: it runs the UI loop itself.
  PackageMemberTest() { base::GetUIMessageLoop()->RunUntilIdle(); }
  ~PackageMemberTest() override {
    package_.reset();
    base::GetUIMessageLoop()->RunUntilIdle();
  }

  // Two archives that both hold "shared", each with a member of its own;
  // the first also holds a member cut short by the end of the file.
  void AddTwoArchives() {
    authoring::TarWriter first;
    ASSERT_TRUE(first.AddFile("shared", "from first"));
    ASSERT_TRUE(first.AddFile("dir/only-first", "1"));
    std::string first_bytes = first.Finish();
    first_bytes.resize(first_bytes.size() - 1024);  // No end marker.
    first_bytes += authoring::MakeTarHeader("cut", '0', 700) + "partial";
    test::WriteFile(dir_.Child("first.tar"), first_bytes);
    test::WriteFile(dir_.Child("second.tar"),
                    test::MakeTar({{"shared", "from second, longer"},
                                   {"only-second", "2"},
                                   {"cut", "whole in the second"}}));
    ASSERT_TRUE(package_->AddArchive(dir_.ChildFilePath("first.tar")));
    ASSERT_TRUE(package_->AddArchive(dir_.ChildFilePath("second.tar")));
  }

  OpResult Read(const std::string& name, std::string* output) {
    return package_->SyncGetContext(Wide(name), *output);
  }

  test::ScopedTempDir dir_;
  std::unique_ptr<Tolvane> package_ = std::make_unique<Tolvane>();
};

TEST_F(PackageMemberTest, PackageWithoutArchivesHoldsNothing) {
  EXPECT_FALSE(package_->HasFile(Wide("shared")));
  std::string output = "previous";
  ExpectResult(Read("shared", &output), kResultPackageFailure, kTarPackageNotFind);
  EXPECT_EQ(output, "previous");
  EXPECT_FALSE(package_->AddArchive(dir_.ChildFilePath("absent.tar")));
  EXPECT_FALSE(package_->HasFile(Wide("shared")));
}

TEST_F(PackageMemberTest, FirstArchiveHoldingANameServesIt) {
  AddTwoArchives();
  for (const char* name : {"shared", "dir/only-first", "only-second", "cut"})
    EXPECT_TRUE(package_->HasFile(Wide(name))) << name;
  EXPECT_FALSE(package_->HasFile(Wide("dir")));
  EXPECT_FALSE(package_->HasFile(Wide("Shared")));

  std::string output;
  ExpectResult(Read("shared", &output), kResultOk, "");
  EXPECT_EQ(output, "from first");
  ExpectResult(Read("only-second", &output), kResultOk, "");
  EXPECT_EQ(output, "2");

  std::vector<Reply> replies;
  package_->AsyncGetContext(Wide("shared"),
                            base::BindRepeating(&Record, &replies));
  ASSERT_TRUE(WaitForQueued(1));
  base::GetUIMessageLoop()->RunUntilIdle();
  ASSERT_EQ(replies.size(), 1u);
  ExpectResult(replies[0].result, kResultOk, "");
  EXPECT_EQ(replies[0].bytes, "from first");

  // An archive added later serves only the names no earlier one holds.
  test::WriteFile(dir_.Child("third.tar"),
                  test::MakeTar({{"shared", "from third"}, {"only-third", "3"}}));
  ASSERT_TRUE(package_->AddArchive(dir_.ChildFilePath("third.tar")));
  ExpectResult(Read("shared", &output), kResultOk, "");
  EXPECT_EQ(output, "from first");
  ExpectResult(Read("only-third", &output), kResultOk, "");
  EXPECT_EQ(output, "3");
  EXPECT_TRUE(package_->HasFile(Wide("only-second")));
}

TEST_F(PackageMemberTest, ReadReplacesOutputOnlyOnSuccess) {
  AddTwoArchives();
  struct Case {
    const char* name;
    int32_t code;
    std::string message;
    std::string output;  // Afterwards, from "previous content".
  };
  const Case cases[] = {
      {"missing", kResultPackageFailure, kTarPackageNotFind, "previous content"},
      // The first archive holds "cut" but cannot supply its bytes; the
      // second is not asked.
      {"cut", kResultLoaderFailure, "dataoutput is null", "previous content"},
      {"dir/only-first", kResultOk, "", "1"},
      {"shared", kResultOk, "", "from first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = "previous content";
    ExpectResult(Read(c.name, &output), c.code, c.message);
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(PackageMemberTest, UnloadEmptiesThePackageEveryTime) {
  AddTwoArchives();
  std::vector<OpResult> reports;
  const ResultCallback report = base::BindRepeating(
      [](std::vector<OpResult>* out, OpResult result) { out->push_back(result); },
      &reports);
  package_->Unload(ResultCallback());  // Null: the work is done all the same.
  EXPECT_FALSE(package_->HasFile(Wide("shared")));
  std::string output = "previous";
  ExpectResult(Read("shared", &output), kResultPackageFailure, kTarPackageNotFind);
  EXPECT_EQ(output, "previous");
  package_->Unload(report);
  package_->Unload(report);
  ASSERT_EQ(reports.size(), 2u);
  for (const OpResult& result : reports) ExpectResult(result, kResultOk, "");
  // The package takes archives again after an unload.
  ASSERT_TRUE(package_->AddArchive(dir_.ChildFilePath("second.tar")));
  ExpectResult(Read("shared", &output), kResultOk, "");
  EXPECT_EQ(output, "from second, longer");
}

TEST_F(PackageMemberTest, UnloadDropsRepliesStillQueued) {
  AddTwoArchives();
  std::vector<Reply> replies;
  package_->AsyncGetContext(Wide("shared"), base::BindRepeating(&Record, &replies));
  ASSERT_TRUE(WaitForQueued(1));
  package_->Unload(ResultCallback());
  base::GetUIMessageLoop()->RunUntilIdle();
  EXPECT_TRUE(replies.empty());
}

// A host callback that ends the package from inside a reply: what runs
// after it must touch nothing the package owned (run under the address
// sanitizer to see it).
struct ReentrantCase {
  const char* label;
  bool destroy;  // Destroy the package; otherwise unload it.
};

class PackageReentrantTest
    : public PackageMemberTest,
      public ::testing::WithParamInterface<ReentrantCase> {};

void EndPackage(std::unique_ptr<Tolvane>* package, bool destroy,
                std::vector<Reply>* replies, OpResult result,
                const std::string& bytes) {
  Record(replies, std::move(result), bytes);
  if (destroy) {
    package->reset();
  } else {
    (*package)->Unload(ResultCallback());
  }
}

TEST_P(PackageReentrantTest, CallbackMayEndThePackage) {
  AddTwoArchives();
  std::vector<Reply> replies;
  const ContextCallback callback = base::BindRepeating(
      &EndPackage, &package_, GetParam().destroy, &replies);
  // Both replies, from one worker in request order, wait for the UI thread;
  // the first ends the package, so the second is dropped.
  package_->AsyncGetContext(Wide("shared"), callback);
  package_->AsyncGetContext(Wide("dir/only-first"), callback);
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  while (package_->QueuedReplyCountForTesting() < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(package_->QueuedReplyCountForTesting(), 2u);
  base::GetUIMessageLoop()->RunUntilIdle();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].bytes, "from first");
  EXPECT_EQ(replies[0].thread, std::this_thread::get_id());
  EXPECT_EQ(package_ == nullptr, GetParam().destroy);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PackageReentrantTest,
    ::testing::Values(ReentrantCase{"Release", true},
                      ReentrantCase{"Unload", false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace tolvane
