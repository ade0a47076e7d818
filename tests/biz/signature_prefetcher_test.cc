// Signature checks run ahead of the load's walk: each result must be the one
// the walk would get by checking the file itself, whatever the number of
// helpers and whichever entries the walk skips.
#include "biz/signature_prefetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// A prefetcher for the entries of `checks`, an empty one never checked.
std::unique_ptr<SignaturePrefetcher> PrefetcherOf(
    std::vector<std::optional<Check>> checks, std::size_t helpers,
    SignaturePrefetcher::CheckFunction check = &CheckListedFile,
    std::size_t held_ahead_bytes = SignaturePrefetcher::kHeldAheadBytes) {
  const std::size_t count = checks.size();
  auto entries =
      std::make_shared<const std::vector<std::optional<Check>>>(std::move(checks));
  return std::make_unique<SignaturePrefetcher>(
      count, [entries](std::size_t i) { return (*entries)[i]; }, helpers,
      std::move(check), held_ahead_bytes);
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

// No checks were begun but of the first entry, which the walk took, and of
// the look-ahead from the entry after it.
void ExpectOnlyWithin(const StartedChecks& started, std::size_t look_ahead) {
  EXPECT_LE(started.indices().size(), look_ahead + 1);
  for (const std::size_t index : started.indices())
    EXPECT_LE(index, look_ahead);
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
    const auto prefetcher = PrefetcherOf(MixedList(&expected), helpers);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(Valid(*prefetcher, i), expected[i]) << "entry " << i;
    EXPECT_FALSE(Valid(*prefetcher, expected.size()));
  }
}

TEST_F(SignaturePrefetcherTest, EntriesTheWalkSkipsDoNotChangeLaterResults) {
  for (const std::size_t helpers : {0, 3}) {
    SCOPED_TRACE(helpers);
    std::vector<bool> expected;
    const auto prefetcher = PrefetcherOf(MixedList(&expected), helpers);
    // As a walk that passes over entries 1 and 4 and stops after 7.
    for (const std::size_t i : {0, 2, 3, 5, 6, 7})
      EXPECT_EQ(Valid(*prefetcher, i), expected[i]) << "entry " << i;
  }
}

TEST_F(SignaturePrefetcherTest, WithoutHelpersChecksEachFileWhenAskedFor) {
  std::vector<std::optional<Check>> checks;
  checks.push_back(SignedFile("first", "first", "first"));
  checks.push_back(SignedFile("second", "before", "after"));
  const auto prefetcher = PrefetcherOf(std::move(checks), 0);
  EXPECT_TRUE(Valid(*prefetcher, 0));
  // Not read ahead: the content at the time of asking counts.
  test::WriteFile(dir_.Child("second"), "after");
  EXPECT_TRUE(Valid(*prefetcher, 1));
}

TEST_F(SignaturePrefetcherTest, EndsWhenTheWalkStopsEarly) {
  std::vector<bool> expected;
  for (int round = 0; round < 20; ++round) {
    expected.clear();
    const auto prefetcher = PrefetcherOf(MixedList(&expected), 4);
    EXPECT_TRUE(Valid(*prefetcher, 0));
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
      const auto prefetcher = PrefetcherOf(
          NumberedChecks(kFiles), helpers,
          [&](const Check& check, CheckControl* control) {
            const std::size_t index = started.Add(check);
            CheckedFile result;
            result.fault = OpenFault::kNone;
            if (index == 0) return result;  // Fails at once.
            // Later files are "large": they hash until cancelled.
            while (!control->cancelled().load())
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++cancelled;
            return result;
          });
      EXPECT_FALSE(Valid(*prefetcher, 0));
    }
    // Only the look-ahead of the walk's next entry was ever begun, and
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
      const auto prefetcher = PrefetcherOf(
          NumberedChecks(kFiles), helpers,
          [&](const Check& check, CheckControl*) {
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
      EXPECT_FALSE(Valid(*prefetcher, 0));
    }
    ExpectOnlyWithin(started, look_ahead);
  }
}

// Waits for `done`, giving up after long enough for any machine: a test
// that would hang fails instead.
template <typename Done>
void AwaitOrGiveUp(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// What checks ahead of the walk keep for it comes out of one budget: the
// check at the head of the walk is not held to it, and what a check held
// goes back to the budget once the walk has taken its result.
TEST(SignaturePrefetcherBudget, ChecksAheadShareTheBudgetAndTheHeadIsFree) {
  constexpr std::size_t kBudget = 100;
  constexpr std::size_t kAskedAhead = 40;  // By entries 1 to 4: two fit.
  std::mutex mutex;
  std::vector<int> granted(7, -1);
  std::atomic<int> asked_ahead{0};
  std::atomic<bool> took_four{false};
  std::atomic<bool> six_asked{false};
  const auto record = [&](std::size_t index, bool answer) {
    std::lock_guard<std::mutex> hold(mutex);
    granted[index] = answer ? 1 : 0;
  };
  const auto prefetcher = PrefetcherOf(
      NumberedChecks(granted.size()), 4,
      [&](const Check& check, CheckControl* control) {
        const std::size_t index = std::stoul(check.path.AsUTF8Unsafe());
        if (index == 0) {
          // The head: asks far more than the budget once the others asked.
          AwaitOrGiveUp([&] { return asked_ahead.load() == 4; });
          record(0, control->MayHold(10 * kBudget));
        } else if (index <= 4) {
          record(index, control->MayHold(kAskedAhead));
          ++asked_ahead;
        } else if (index == 5) {
          AwaitOrGiveUp([&] { return six_asked.load(); });
        } else {
          // Ahead of the head (entry 5), once entries 1 to 4 were taken.
          AwaitOrGiveUp([&] { return took_four.load(); });
          record(6, control->MayHold(kBudget));
          six_asked.store(true);
        }
        CheckedFile result;
        result.fault = OpenFault::kNone;
        return result;
      },
      kBudget);
  for (std::size_t i = 0; i <= 4; ++i) prefetcher->Take(i);
  took_four.store(true);
  prefetcher->Take(5);
  prefetcher->Take(6);
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(granted[0], 1);
  EXPECT_EQ(std::count(granted.begin() + 1, granted.begin() + 5, 1), 2);
  EXPECT_EQ(granted[6], 1);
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
