// The built program, run as a user runs it: exit statuses, and what goes to
// standard output and what to standard error.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class CliProgramTest : public ::testing::Test {
 protected:
  CliResult Run(const std::vector<std::string>& args) {
    // The scratch folder is the test's own folder, so program.out and program.err land beside src
    // and pkg and never inside a tree being packed or verified. The next Run overwrites both
    // files, but each CliResult already holds its own copy.
    return RunProgram(TOLVANE_CLI_PATH, args, dir_.path());
  }

  ScopedTempDir dir_;
};

TEST_F(CliProgramTest, EveryCommandHasHelp) {
  const CliResult top = Run({"--help"});
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_NE(top.out.find("usage: tolvane COMMAND"), std::string::npos);
  for (const char* command : {"keygen", "pack", "sign", "verify", "ls", "cat"}) {
    const CliResult help = Run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find(std::string("usage: tolvane ") + command),
              std::string::npos) << command;
    // Help that was asked for is output, not an error, so standard error has to stay empty.
    EXPECT_TRUE(help.err.empty()) << command;
  }
}

TEST_F(CliProgramTest, UsageErrorsExitTwoOnStandardError) {
  // Status 2 means the command line itself was wrong. A command that ran and found a fault gives
  // 1, as the broken package below does, so a script can tell the two apart.
  EXPECT_EQ(Run({}).exitCode, 2);
  const CliResult unknown = Run({"frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown command frobnicate"), std::string::npos);
  EXPECT_EQ(Run({"verify"}).exitCode, 2);
  const CliResult bogus = Run({"ls", "a", "--bogus"});
  EXPECT_EQ(bogus.exitCode, 2);
  EXPECT_NE(bogus.err.find("unknown option --bogus"), std::string::npos);
  EXPECT_TRUE(bogus.out.empty());
}

TEST_F(CliProgramTest, PackVerifyCatThroughTheProgram) {
  WriteTree(dir_.Child("src"), SampleFiles());
  const CliResult packed = Run(PackArgs(dir_.Child("src"), dir_.Child("pkg")));
  // An ASSERT, because everything after it needs the package.
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const CliResult verified = Run({"verify", Arg(dir_.Child("pkg"))});
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  // Binary bytes reach standard output unchanged.
  const CliResult cat = Run({"cat", Arg(dir_.Child("pkg")), "art/logo.bin"});
  ASSERT_EQ(cat.exitCode, 0) << cat.err;
  // The member holds every byte value, so a newline translated on the way out, or output cut at a
  // zero byte, would make the strings differ.
  EXPECT_EQ(cat.out, SampleFiles()["art/logo.bin"]);

  // The file goes after signing, so the catalog still names it. PackArgs gives no --sequence, and
  // the message shows the sequence a package then gets, 1.
  fs::remove(dir_.Child("pkg") / "Manifest.xml");
  const CliResult broken = Run({"verify", Arg(dir_.Child("pkg"))});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.err.find("Manifest.xml is named in Catalog.bin (sequence 1) but missing"),
            std::string::npos)
      << broken.err;
}

// A package author's round with a key of their own, through the program:
// keygen, pack into a folder not made yet, then verify, ls and cat with
// --key; a file added after signing is named, and fails with --strict.
TEST_F(CliProgramTest, OwnKeyRoundThroughTheProgram) {
  WriteTree(dir_.Child("src"), SampleFiles());
  ASSERT_EQ(Run({"keygen", Arg(dir_.Child("keys"))}).exitCode, 0);
  const std::string private_key = Arg(dir_.Child("keys/package-signing.key.pem"));
  const std::string public_key = Arg(dir_.Child("keys/package-signing.pub.pem"));
  const fs::path package = dir_.Child("out/packages/demo");
  std::vector<std::string> pack = PackArgs(dir_.Child("src"), package);
  // PackArgs puts "pack", the source, the package and "--key" at 0 to 3, so index 4 is the key's
  // path. Putting an argument in front of it there would make this line replace the wrong one.
  pack[4] = private_key;  // The --key value.
  const CliResult packed = Run(pack);
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  // The key pair is new, so the key has to be given to each command that checks the package.
  EXPECT_EQ(Run({"verify", Arg(package), "--key", public_key}).exitCode, 0);
  EXPECT_EQ(Run({"ls", Arg(package), "--key", public_key}).exitCode, 0);
  const CliResult cat =
      Run({"cat", Arg(package), "art/logo.bin", "--key", public_key});
  EXPECT_EQ(cat.exitCode, 0) << cat.err;
  EXPECT_EQ(cat.out, SampleFiles()["art/logo.bin"]);

  WriteFile(package / "later.txt", "added after signing");
  const CliResult warned = Run({"verify", Arg(package), "--key", public_key});
  // The extra file alone leaves the status at 0, so only the warning on standard error tells of
  // it. The same package fails below once --strict is added.
  EXPECT_EQ(warned.exitCode, 0) << warned.out << warned.err;
  EXPECT_NE(warned.err.find("warning"), std::string::npos) << warned.err;
  EXPECT_NE(warned.err.find("later.txt"), std::string::npos) << warned.err;
  const CliResult strict =
      Run({"verify", Arg(package), "--key", public_key, "--strict"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("later.txt"), std::string::npos) << strict.err;
}

}  // namespace
}  // namespace tolvane::test
