// Signature checks run ahead of the load's walk: each result must be the one
// the walk would get by checking the file itself, whatever the number of
// helpers and whichever entries the walk skips.
#include "biz/signature_prefetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sign/file_signature.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

using Check = SignaturePrefetcher::Check;

class SignaturePrefetcherTest : public ::testing::Test {
 protected:
  // A file holding `content`, listed with a signature of `signed_content`.
  std::optional<Check> SignedFile(const std::string& name,
                                  const std::string& content,
                                  const std::string& signed_content) {
    test::WriteFile(dir_.Child(name), content);
    return Check{dir_.ChildFilePath(name), test::SignBase64(signed_content)};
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
                           test::SignBase64("missing")});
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
      EXPECT_EQ(prefetcher.Verify(i), expected[i]) << "entry " << i;
    EXPECT_FALSE(prefetcher.Verify(expected.size()));
  }
}

TEST_F(SignaturePrefetcherTest, EntriesTheWalkSkipsDoNotChangeLaterResults) {
  for (const std::size_t helpers : {0, 3}) {
    SCOPED_TRACE(helpers);
    std::vector<bool> expected;
    SignaturePrefetcher prefetcher(MixedList(&expected), helpers);
    // As a walk that finds entries 1 and 4 missing and stops after 7.
    for (const std::size_t i : {0, 2, 3, 5, 6, 7})
      EXPECT_EQ(prefetcher.Verify(i), expected[i]) << "entry " << i;
  }
}

TEST_F(SignaturePrefetcherTest, WithoutHelpersChecksEachFileWhenAskedFor) {
  std::vector<std::optional<Check>> checks;
  checks.push_back(SignedFile("first", "first", "first"));
  checks.push_back(SignedFile("second", "before", "after"));
  SignaturePrefetcher prefetcher(std::move(checks), 0);
  EXPECT_TRUE(prefetcher.Verify(0));
  // Not read ahead: the content at the time of asking counts.
  test::WriteFile(dir_.Child("second"), "after");
  EXPECT_TRUE(prefetcher.Verify(1));
}

TEST_F(SignaturePrefetcherTest, EndsWhenTheWalkStopsEarly) {
  std::vector<bool> expected;
  for (int round = 0; round < 20; ++round) {
    expected.clear();
    SignaturePrefetcher prefetcher(MixedList(&expected), 4);
    EXPECT_TRUE(prefetcher.Verify(0));
  }
}

TEST(SignaturePrefetcherHelpers, NoneForFewerThanTwoFiles) {
  EXPECT_EQ(SignaturePrefetcher::HelperCountFor(0), 0u);
  EXPECT_EQ(SignaturePrefetcher::HelperCountFor(1), 0u);
  EXPECT_LE(SignaturePrefetcher::HelperCountFor(100),
            std::max(1u, std::thread::hardware_concurrency()) - 1);
}

}  // namespace
}  // namespace tolvane
