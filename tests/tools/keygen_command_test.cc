// tolvane keygen: a usable pair, in the standard forms, the private half
// private.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/string_split.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

TEST(KeygenCommandTest, PublicKeyIsStandardPemInLinesOfSixtyFour) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCli({"keygen", Arg(dir.Child("k"))}).exitCode, 0);
  const std::string pem = ReadFile(dir.Child("k/package-signing.pub.pem"));
  // The key is 294 bytes of DER, which is 392 base64 characters: six lines of 64 and one of 8.
  // With newlines that is 399, plus 27 for the BEGIN line and 25 for the END line, 451 in all.
  ASSERT_EQ(pem.size(), 451u);  // RSA-2048 SubjectPublicKeyInfo.
  ASSERT_EQ(pem.back(), '\n');
  // The last newline is cut off first, so that no empty piece follows the END line.
  const auto lines = base::SplitString(pem.substr(0, pem.size() - 1), "\n",
                                       base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.front(), "-----BEGIN PUBLIC KEY-----");
  EXPECT_EQ(lines.back(), "-----END PUBLIC KEY-----");
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 64u);
  EXPECT_EQ(lines[7].size(), 8u);
  EXPECT_EQ(pem.find('\r'), std::string::npos);
}

#if !defined(_WIN32)
TEST(KeygenCommandTest, PrivateKeyIsReadableByItsOwnerOnly) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCli({"keygen", Arg(dir.path())}).exitCode, 0);
  const fs::perms perms =
      fs::status(dir.Child("package-signing.key.pem")).permissions();
  // Mode 0600 exactly: the mask leaves out the set-id and sticky bits, and any group or other bit
  // fails the test.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(KeygenCommandTest, NeverOverwritesAPair) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCli({"keygen", Arg(dir.path())}).exitCode, 0);
  // The bytes are compared as well, since the exit status alone would not show that the key had
  // been replaced.
  const std::string before = ReadFile(dir.Child("package-signing.key.pem"));
  const CliResult again = RunCli({"keygen", Arg(dir.path())});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("not overwritten"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Child("package-signing.key.pem")), before);
}

#if !defined(_WIN32)
// A link that leads nowhere is there too: writing through it would make
// half a pair, or a key where the link points.
TEST(KeygenCommandTest, ALinkAtAKeysNameIsNotOverwritten) {
  ScopedTempDir dir;
  fs::create_symlink(dir.Child("nowhere"), dir.Child("package-signing.pub.pem"));
  const CliResult refused = RunCli({"keygen", Arg(dir.path())});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("not overwritten"), std::string::npos);
  // Only the public name is taken, yet the free private name must stay unused too. symlink_status
  // would also notice a link there that leads nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Child("package-signing.key.pem"))));
  EXPECT_FALSE(fs::exists(dir.Child("nowhere")));
  EXPECT_TRUE(fs::is_symlink(dir.Child("package-signing.pub.pem")));
}
#endif

TEST(KeygenCommandTest, UsageErrors) {
  EXPECT_EQ(RunCli({"keygen"}).exitCode, 2);
  EXPECT_EQ(RunCli({"keygen", "a", "b"}).exitCode, 2);
}

}  // namespace
}  // namespace tolvane::test
