// tolvane pack: what it writes is what the library reads, byte for byte,
// every time; what the reader cannot carry is refused, leaving nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane_mgr.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class PackCommandTest : public ::testing::Test {
 protected:
  PackCommandTest() : source_(dir_.Child("src")), package_(dir_.Child("pkg")) {}

  CliResult Pack(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = PackArgs(source_, package_);
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  // A refusal: exit 1, a message naming `culprit`, and nothing left behind
  // beside the source folder.
  void ExpectRefused(const CliResult& result, const std::string& culprit) {
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(culprit), std::string::npos) << result.err;
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"src"});
  }

  ScopedTempDir dir_;
  fs::path source_;
  fs::path package_;
};

void ExpectLoadsWithMembers(const fs::path& package,
                            const std::map<std::string, std::string>& members) {
  TolvaneMgr manager;
  ITolvane* loaded = manager.GetPackage("p");
  loaded->SetRootPath(ToWide(package));
  OpResult result;
  result.code = -1;
  loaded->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = r; },
                                   &result));
  ASSERT_EQ(result.code, 0) << result.message;
  EXPECT_EQ(loaded->GetUid(), "com.example.demo");
  EXPECT_EQ(loaded->GetName(), "Demo");
  EXPECT_EQ(loaded->GetVersion(), "1.2.3");
  for (const auto& [name, bytes] : members) {
    std::string read = "stale";
    const OpResult got = loaded->SyncGetContext(Wide(name), read);
    EXPECT_EQ(got.code, 0) << name << ": " << got.message;
    EXPECT_EQ(read, bytes) << name;
  }
}

TEST_F(PackCommandTest, RoundTripsEveryMemberByteForByte) {
  WriteTree(source_, SampleFiles());
  const CliResult result = Pack({"--entry", "channel=beta & <more>"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FolderNames(dir_.path()).size(), 2u);  // No temporary left.
  ExpectLoadsWithMembers(package_, SampleFiles());
}

TEST_F(PackCommandTest, NamedArchivesHoldTheirFoldersRelativeToThem) {
  WriteTree(source_, SampleFiles());
  const CliResult result =
      Pack({"--archive", "art.tar=art", "--archive", "all.tar=."});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::map<std::string, std::string> members = SampleFiles();
  members["logo.bin"] = members["art/logo.bin"];
  members["deep/er/notes.md"] = members["art/deep/er/notes.md"];
  ExpectLoadsWithMembers(package_, members);
  EXPECT_TRUE(fs::exists(package_ / "art.tar"));
  EXPECT_FALSE(fs::exists(package_ / "res.tar"));
}

TEST_F(PackCommandTest, SameTreeGivesTheSameBytes) {
  WriteTree(source_, SampleFiles());
  ASSERT_EQ(Pack().exitCode, 0);
  const fs::path second = dir_.Child("pkg2");
  // Written in another order and later: neither may show in the output.
  ScopedTempDir other;
  auto files = SampleFiles();
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    WriteFile(other.path() / Utf8Path(it->first), it->second);
  ASSERT_EQ(RunCli(PackArgs(other.path(), second)).exitCode, 0);
  for (const char* name : {"res.tar", "Manifest.xml", "SIGN.json"})
    EXPECT_EQ(ReadFile(package_ / name), ReadFile(second / name)) << name;
}

#if !defined(_WIN32)
// GNU tar, as an independent reader, sees the same members and bytes.
TEST_F(PackCommandTest, IndependentTarReaderExtractsTheSameTree) {
  if (std::system("tar --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no tar program";
  WriteTree(source_, SampleFiles());
  ASSERT_EQ(Pack().exitCode, 0);
  const fs::path out = dir_.Child("extracted");
  fs::create_directories(out);
  const std::string command = "tar -xf '" + Arg(package_ / "res.tar") +
                              "' -C '" + Arg(out) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const auto& [name, bytes] : SampleFiles())
    EXPECT_EQ(ReadFile(out / Utf8Path(name)), bytes) << name;
}
#endif

TEST_F(PackCommandTest, RefusesNamesTheReaderCannotCarry) {
  WriteFile(source_ / "ok.txt", "fine");
  const std::string long_name = std::string(60, 'd') + "/" + std::string(40, 'f');
  WriteFile(source_ / long_name, "too long by one");
  ExpectRefused(Pack(), std::string(40, 'f'));
}

TEST_F(PackCommandTest, RefusesAMemberOfTwoGigabytes) {
  WriteFile(source_ / "small.txt", "x");
  WriteFile(source_ / "huge.bin", "");
  fs::resize_file(source_ / "huge.bin", uintmax_t{1} << 31);  // Sparse.
  ExpectRefused(Pack(), "huge.bin");
}

TEST_F(PackCommandTest, RefusesAnArchiveOfFourGigabytes) {
  const uintmax_t largest_member = (uintmax_t{1} << 31) - 1;
  for (const char* name : {"a.bin", "b.bin"}) {
    WriteFile(source_ / name, "");
    fs::resize_file(source_ / name, largest_member);
  }
  ExpectRefused(Pack(), "res.tar");
}

#if !defined(_WIN32)
TEST_F(PackCommandTest, RefusesNamesNotInUtf8AndNonRegularFiles) {
  WriteFile(source_ / "bad\xFFname.txt", "latin-1 name");
  ExpectRefused(Pack(), "bad\xFFname.txt");
  fs::remove(source_ / "bad\xFFname.txt");
  fs::create_symlink("elsewhere", source_ / "link");
  ExpectRefused(Pack(), "link");
}
#endif

TEST_F(PackCommandTest, RefusesBadArgumentsBeforeWritingAnything) {
  WriteTree(source_, SampleFiles());
  struct Case {
    std::vector<std::string> extra;
    const char* culprit;
  };
  const Case cases[] = {
      {{"--archive", "res.zip=."}, "res.zip"},
      {{"--archive", "a.tar=.", "--archive", "a.tar=art"}, "a.tar"},
      {{"--archive", "up.tar=.."}, "up.tar"},
      {{"--archive", "none.tar=missing"}, "missing"},
      {{"--entry", "2bad=x"}, "2bad"},
      {{"--entry", "version=9"}, "version"},
  };
  for (const Case& c : cases) ExpectRefused(Pack(c.extra), c.culprit);
  const CliResult no_key = RunCli({"pack", Arg(source_), Arg(package_), "--key",
                                   Arg(dir_.Child("none.pem")), "--uid", "u",
                                   "--name", "n", "--version", "v"});
  ExpectRefused(no_key, "none.pem");
  // The reason follows the fixed text.
  const struct {
    const char* key;
    const char* reason;
  } kBadKeys[] = {
      {"none.pem", "none.pem: cannot read the key file: "},
      {"junk.pem", "junk.pem: not a PEM RSA private key: no PEM private key in it"},
  };
  WriteFile(dir_.Child("junk.pem"), "not a key");
  for (const auto& bad : kBadKeys) {
    const CliResult refused =
        RunCli({"pack", Arg(source_), Arg(package_), "--key",
                Arg(dir_.Child(bad.key)), "--uid", "u", "--name", "n",
                "--version", "v"});
    EXPECT_EQ(refused.exitCode, 1) << bad.key;
    EXPECT_NE(refused.err.find(bad.reason), std::string::npos) << refused.err;
  }
}

TEST_F(PackCommandTest, MissingArgumentsAreUsageErrors) {
  WriteTree(source_, SampleFiles());
  EXPECT_EQ(RunCli({"pack", Arg(source_)}).exitCode, 2);
  EXPECT_EQ(RunCli({"pack", Arg(source_), Arg(package_), "--key",
                    DevelopmentPrivateKeyPath()}).exitCode, 2);
  EXPECT_EQ(RunCli({"pack", Arg(source_), Arg(package_), "--entry", "nameless",
                    "--key", "k", "--uid", "u", "--name", "n", "--version", "v"})
                .exitCode, 2);
}

TEST_F(PackCommandTest, ReplacesAFullTargetOnlyWithForce) {
  WriteTree(source_, SampleFiles());
  WriteFile(package_ / "stale.txt", "old");
  const CliResult refused = Pack();
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_TRUE(fs::exists(package_ / "stale.txt"));

  ASSERT_EQ(Pack({"--force"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(package_ / "stale.txt"));
  EXPECT_EQ(FolderNames(dir_.path()).size(), 2u);
  ExpectLoadsWithMembers(package_, SampleFiles());
}

TEST_F(PackCommandTest, MakesMissingParentFoldersAndOnlyThen) {
  WriteTree(source_, SampleFiles());
  const fs::path nested = dir_.Child("out/new/pkg");
  std::vector<std::string> refused = PackArgs(source_, nested);
  refused.insert(refused.end(), {"--entry", "2bad=x"});
  ExpectRefused(RunCli(refused), "2bad");  // No parent made for a refusal.

  const CliResult packed = RunCli(PackArgs(source_, nested));
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_EQ(FolderNames(dir_.Child("out/new")), std::vector<std::string>{"pkg"});
  ExpectLoadsWithMembers(nested, SampleFiles());
}

TEST_F(PackCommandTest, RefusesAPackageInsideItsOwnSource) {
  WriteTree(source_, SampleFiles());
  const CliResult result = RunCli(PackArgs(source_, source_ / "out"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_FALSE(fs::exists(source_ / "out"));
}

}  // namespace
}  // namespace tolvane::test
