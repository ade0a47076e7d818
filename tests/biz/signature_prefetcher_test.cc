// Signature checks run ahead of the load's walk: each result must be the one
// the walk would get by checking the file itself, whatever the number of
// helpers and whichever entries the walk skips.
#include "biz/signature_prefetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

using Check = ListedFile;

bool Valid(SignaturePrefetcher& prefetcher, std::size_t index) {
  return prefetcher.Take(index).valid;
}

// `count` checks of files named by their place in the list ("0", "1", ...),
// for check functions that only look at the name.
std::vector<std::optional<Check>> NumberedChecks(std::size_t count) {
  std::vector<std::optional<Check>> checks;
  for (std::size_t i = 0; i < count; ++i)
    checks.push_back(Check{base::FilePath::FromUTF8Unsafe(std::to_string(i)),
                           "sig", ListedFileUse::kPlain});
  return checks;
}

// Which of the NumberedChecks a check function was called for, from any
// helper thread.
class StartedChecks {
 public:
  // Records `check` and gives its place in the list.
  std::size_t Add(const Check& check) {
    const std::size_t index = std::stoul(check.path.AsUTF8Unsafe());
    std::lock_guard<std::mutex> hold(mutex_);
    indices_.push_back(index);
    return index;
  }
  // Read once the prefetcher is gone.
  const std::vector<std::size_t>& indices() const { return indices_; }

 private:
  std::mutex mutex_;
  std::vector<std::size_t> indices_;
};

// No more checks were begun than the look-ahead holds, and none past it.
void ExpectOnlyWithin(const StartedChecks& started, std::size_t look_ahead) {
  EXPECT_LE(started.indices().size(), look_ahead);
  for (const std::size_t index : started.indices())
    EXPECT_LT(index, look_ahead);
}

class SignaturePrefetcherTest : public ::testing::Test {
 protected:
  // A file holding `content`, listed with a signature of `signed_content`.
  std::optional<Check> SignedFile(const std::string& name,
                                  const std::string& content,
                                  const std::string& signed_content) {
    test::WriteFile(dir_.Child(name), content);
    return Check{dir_.ChildFilePath(name), test::SignBase64(signed_content),
                 ListedFileUse::kPlain};
  }

  // Entries of every kind, in list order, with the result each must give.
  std::vector<std::optional<Check>> MixedList(std::vector<bool>* expected) {
    std::vector<std::optional<Check>> checks;
    for (int i = 0; i < 3; ++i) {
      const std::string content = "archive " + std::to_string(i);
      checks.push_back(SignedFile("good" + std::to_string(i), content, content));
      expected->push_back(true);
    }
    checks.push_back(SignedFile("tampered", "changed", "original"));
    expected->push_back(false);
    checks.push_back(Check{dir_.ChildFilePath("missing"),
                           test::SignBase64("missing"), ListedFileUse::kPlain});
    expected->push_back(false);
    checks.push_back(std::nullopt);  // A name the walk never checks.
    expected->push_back(false);
    checks.push_back(SignedFile("empty", "", ""));
    expected->push_back(false);
    checks.push_back(SignedFile("last", "last bytes", "last bytes"));
    expected->push_back(true);
    return checks;
  }

  test::ScopedTempDir dir_;
};

TEST_F(SignaturePrefetcherTest, GivesEachFileItsOwnResultWithAnyHelperCount) {
  for (const std::size_t helpers : {0, 1, 2, 7, 16}) {
    SCOPED_TRACE(helpers);
    std::vector<bool> expected;
    SignaturePrefetcher prefetcher(MixedList(&expected), helpers);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(Valid(prefetcher, i), expected[i]) << "entry " << i;
    EXPECT_FALSE(Valid(prefetcher, expected.size()));
  }
}

TEST_F(SignaturePrefetcherTest, EntriesTheWalkSkipsDoNotChangeLaterResults) {
  for (const std::size_t helpers : {0, 3}) {
    SCOPED_TRACE(helpers);
    std::vector<bool> expected;
    SignaturePrefetcher prefetcher(MixedList(&expected), helpers);
    // As a walk that finds entries 1 and 4 missing and stops after 7.
    for (const std::size_t i : {0, 2, 3, 5, 6, 7})
      EXPECT_EQ(Valid(prefetcher, i), expected[i]) << "entry " << i;
  }
}

TEST_F(SignaturePrefetcherTest, WithoutHelpersChecksEachFileWhenAskedFor) {
  std::vector<std::optional<Check>> checks;
  checks.push_back(SignedFile("first", "first", "first"));
  checks.push_back(SignedFile("second", "before", "after"));
  SignaturePrefetcher prefetcher(std::move(checks), 0);
  EXPECT_TRUE(Valid(prefetcher, 0));
  // Not read ahead: the content at the time of asking counts.
  test::WriteFile(dir_.Child("second"), "after");
  EXPECT_TRUE(Valid(prefetcher, 1));
}

TEST_F(SignaturePrefetcherTest, EndsWhenTheWalkStopsEarly) {
  std::vector<bool> expected;
  for (int round = 0; round < 20; ++round) {
    expected.clear();
    SignaturePrefetcher prefetcher(MixedList(&expected), 4);
    EXPECT_TRUE(Valid(prefetcher, 0));
  }
}

// A walk that stops at its first file must leave the files far behind it
// unread, and must not wait for checks in progress to finish their files.
TEST(SignaturePrefetcherBounds, StopsCheckingSoonAfterTheWalkStops) {
  constexpr std::size_t kFiles = 200;
  for (const std::size_t helpers : {1, 4, 15}) {
    SCOPED_TRACE(helpers);
    StartedChecks started;
    std::atomic<int> cancelled{0};
    {
      SignaturePrefetcher prefetcher(
          NumberedChecks(kFiles), helpers,
          [&](const Check& check, const std::atomic<bool>* cancel) {
            const std::size_t index = started.Add(check);
            CheckedFile result;
            result.opened = true;
            if (index == 0) return result;  // Fails at once.
            // Later files are "large": they hash until cancelled.
            while (!cancel->load())
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++cancelled;
            return result;
          });
      EXPECT_FALSE(Valid(prefetcher, 0));
    }
    // Only the look-ahead of the walk's last request was ever begun, and
    // every check begun after the first saw the cancellation.
    const std::size_t look_ahead = 2 * (helpers + 1);
    ExpectOnlyWithin(started, look_ahead);
    EXPECT_EQ(static_cast<std::size_t>(cancelled.load()),
              started.indices().size() - 1);
  }
}

// Helpers whose checks finish at once must still stop at the look-ahead of
// the walk's last request while the walk waits on its first file.
TEST(SignaturePrefetcherBounds, HelpersStayWithinTheLookAhead) {
  constexpr std::size_t kFiles = 200;
  for (const std::size_t helpers : {1, 4, 15}) {
    SCOPED_TRACE(helpers);
    const std::size_t look_ahead = 2 * (helpers + 1);
    StartedChecks started;
    std::atomic<std::size_t> others_done{0};
    {
      SignaturePrefetcher prefetcher(
          NumberedChecks(kFiles), helpers,
          [&](const Check& check, const std::atomic<bool>*) {
            const std::size_t index = started.Add(check);
            if (index == 0) {
              // Long enough for helpers without a bound to run far ahead;
              // with it, the files within reach are done much sooner.
              const auto give_up = std::chrono::steady_clock::now() +
                                   std::chrono::seconds(2);
              while (others_done.load() < look_ahead - 1 &&
                     std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            } else {
              ++others_done;
            }
            return CheckedFile();
          });
      EXPECT_FALSE(Valid(prefetcher, 0));
    }
    ExpectOnlyWithin(started, look_ahead);
  }
}

TEST(SignaturePrefetcherHelpers, NoneForFewerThanTwoFiles) {
  EXPECT_EQ(SignaturePrefetcher::HelperCountFor(0), 0u);
  EXPECT_EQ(SignaturePrefetcher::HelperCountFor(1), 0u);
  EXPECT_LE(SignaturePrefetcher::HelperCountFor(100),
            std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_LE(SignaturePrefetcher::HelperCountFor(3), 3u);
}

}  // namespace
}  // namespace tolvane
