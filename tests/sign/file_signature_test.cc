// The check of a file on disk: what it refuses unread, and how a cancelled
// check ends.
#include "sign/file_signature.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "base/file.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {

// For the messages of failed expectations.
void PrintTo(FileCheck check, std::ostream* out) {
  switch (check) {
    case FileCheck::kValid: *out << "kValid"; return;
    case FileCheck::kInvalid: *out << "kInvalid"; return;
    case FileCheck::kTooLarge: *out << "kTooLarge"; return;
    case FileCheck::kCancelled: *out << "kCancelled"; return;
  }
  *out << "FileCheck " << static_cast<int>(check);
}

namespace {

// What a check showed its observer.
struct Seen {
  int blocks = 0;
  int ends = 0;  // Calls without bytes.
  int blocksAfterCancel = 0;
};

// Runs the check with an observer that sets `*cancel` once it has seen
// `cancel_at_block` blocks (never when 0).
FileCheck Check(const base::File& file, const std::string& signature,
                std::atomic<bool>* cancel, int cancel_at_block, Seen* seen,
                int64_t* checked_length) {
  const BlockObserver observe = [&](int64_t, const unsigned char* data,
                                    std::size_t size) {
    if (data == nullptr && size == 0) {
      ++seen->ends;
      return;
    }
    if (cancel->load()) ++seen->blocksAfterCancel;
    if (++seen->blocks == cancel_at_block) cancel->store(true);
  };
  return CheckFileSignature(file, signature, observe, cancel, checked_length);
}

// A file of 4 GiB or more is refused before a byte of it is read; one byte
// less is read (and cancelled at its first block, to keep the test short).
TEST(FileSignatureTest, FilesOf4GiBAreTooLargeBeforeAnyByteIsRead) {
  test::ScopedTempDir dir;
  const struct {
    const char* what;
    uintmax_t length;
    FileCheck outcome;
    int blocks;
  } cases[] = {
      {"4 GiB", uintmax_t{1} << 32, FileCheck::kTooLarge, 0},
      {"a byte less", (uintmax_t{1} << 32) - 1, FileCheck::kCancelled, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = dir.Child("sparse.bin");
    test::WriteFile(path, "");
    std::error_code error;
    std::filesystem::resize_file(path, c.length, error);
    if (error) GTEST_SKIP() << "cannot make a 4 GiB sparse file here: " << error.message();
    const base::File file(test::ToFilePath(path));
    ASSERT_TRUE(file.IsValid());
    // A check that reads at all is cancelled at once, so that a fault here
    // does not hash 4 GiB.
    std::atomic<bool> cancel{false};
    Seen seen;
    int64_t checked_length = -1;
    EXPECT_EQ(Check(file, test::SignBase64("x"), &cancel, 1, &seen,
                    &checked_length),
              c.outcome);
    EXPECT_EQ(seen.blocks, c.blocks);
    if (c.blocks == 0) {
      EXPECT_EQ(checked_length, 0);
      EXPECT_EQ(seen.ends, 0);
    }
  }
}

// A cancelled check says so, never that the signature does not match (nor
// that it does), and stops within a block of the cancel: here on a file
// whose signature is valid, which a check run to its end accepts.
TEST(FileSignatureTest, ACancelledCheckStopsWithinABlockAndSaysCancelled) {
  test::ScopedTempDir dir;
  std::string content(std::size_t{16} << 20, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 131 + i / 4096);
  test::WriteFile(dir.Child("signed.bin"), content);
  const std::string signature = test::SignBase64(content);
  const base::File file(dir.ChildFilePath("signed.bin"));
  ASSERT_TRUE(file.IsValid());

  const struct {
    const char* what;
    bool cancelled_first;  // Set before the check starts.
    int cancel_at_block;
    FileCheck outcome;
  } cases[] = {
      {"not cancelled", false, 0, FileCheck::kValid},
      {"cancelled before it starts", true, 0, FileCheck::kCancelled},
      {"cancelled at its first block", false, 1, FileCheck::kCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> cancel{c.cancelled_first};
    Seen seen;
    int64_t checked_length = -1;
    EXPECT_EQ(Check(file, signature, &cancel, c.cancel_at_block, &seen,
                    &checked_length),
              c.outcome);
    if (c.outcome == FileCheck::kValid) {
      EXPECT_EQ(checked_length, static_cast<int64_t>(content.size()));
    } else {
      EXPECT_LE(seen.blocksAfterCancel, 1);
      EXPECT_LT(checked_length, static_cast<int64_t>(content.size()));
      EXPECT_GE(seen.blocks, c.cancel_at_block);
    }
    // Blocks shown are always ended, cancelled or not.
    EXPECT_EQ(seen.ends, seen.blocks > 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace tolvane
