// The host program of the host guide, built against the shared library,
// reads a package the tool made and refuses a tampered one.
#include <gtest/gtest.h>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

TEST(HostExampleTest, ReadsAPackageTheToolMadeAndRefusesATamperedOne) {
  ScopedTempDir dir;
  WriteTree(dir.Child("src"), SampleFiles());
  // The first format, whose every file the library checks at load.
  std::vector<std::string> pack = PackArgs(dir.Child("src"), dir.Child("pkg"));
  pack.push_back("--no-catalog");
  ASSERT_EQ(RunCli(pack).exitCode, 0);
  const std::string member = "gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt";

  const CliResult good =
      RunProgram(TOLVANE_HOST_EXAMPLE_PATH, {Arg(dir.Child("pkg")), member},
                 dir.path());
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("uid \"com.example.demo\""), std::string::npos)
      << good.out;
  EXPECT_NE(good.out.find("both reads agree"), std::string::npos) << good.out;

  std::string archive = ReadFile(dir.Child("pkg/res.tar"));
  archive[600] = static_cast<char>(archive[600] ^ 0x01);
  WriteFile(dir.Child("pkg/res.tar"), archive);
  const CliResult bad =
      RunProgram(TOLVANE_HOST_EXAMPLE_PATH, {Arg(dir.Child("pkg")), member},
                 dir.path());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("RSASignVerify failres.tar"), std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace tolvane::test
