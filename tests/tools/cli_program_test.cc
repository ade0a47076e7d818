// The built program, run as a user runs it: exit statuses, and what goes to
// standard output and what to standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class CliProgramTest : public ::testing::Test {
 protected:
  // Runs the program with `args` (each quoted), its streams into files.
  int Run(const std::vector<std::string>& args) {
    std::string command = Quote(TOLVANE_CLI_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(Arg(dir_.Child("out"))) + " 2>" +
               Quote(Arg(dir_.Child("err")));
#if defined(_WIN32)
    return std::system(("\"" + command + "\"").c_str());
#else
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }
  std::string Out() { return ReadFile(dir_.Child("out")); }
  std::string Err() { return ReadFile(dir_.Child("err")); }

  static std::string Quote(const std::string& text) { return "\"" + text + "\""; }

  ScopedTempDir dir_;
};

TEST_F(CliProgramTest, EveryCommandHasHelp) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(Out().find("usage: tolvane COMMAND"), std::string::npos);
  for (const char* command : {"keygen", "pack", "sign", "verify", "ls", "cat"}) {
    EXPECT_EQ(Run({command, "--help"}), 0) << command;
    EXPECT_NE(Out().find(std::string("usage: tolvane ") + command),
              std::string::npos) << command;
    EXPECT_TRUE(Err().empty()) << command;
  }
}

TEST_F(CliProgramTest, UsageErrorsExitTwoOnStandardError) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_NE(Err().find("unknown command frobnicate"), std::string::npos);
  EXPECT_EQ(Run({"verify"}), 2);
  EXPECT_EQ(Run({"ls", "a", "--bogus"}), 2);
  EXPECT_NE(Err().find("unknown option --bogus"), std::string::npos);
  EXPECT_TRUE(Out().empty());
}

TEST_F(CliProgramTest, PackVerifyCatThroughTheProgram) {
  WriteTree(dir_.Child("src"), SampleFiles());
  std::vector<std::string> pack = PackArgs(dir_.Child("src"), dir_.Child("pkg"));
  ASSERT_EQ(Run(pack), 0) << Err();
  EXPECT_EQ(Run({"verify", Arg(dir_.Child("pkg"))}), 0) << Out() << Err();
  // Binary bytes reach standard output unchanged.
  ASSERT_EQ(Run({"cat", Arg(dir_.Child("pkg")), "art/logo.bin"}), 0) << Err();
  EXPECT_EQ(Out(), SampleFiles()["art/logo.bin"]);

  fs::remove(dir_.Child("pkg") / "Manifest.xml");
  EXPECT_EQ(Run({"verify", Arg(dir_.Child("pkg"))}), 1);
  EXPECT_NE(Err().find("get tarfile failManifest.xml"), std::string::npos)
      << Err();
}

}  // namespace
}  // namespace tolvane::test
