// tolvane verify and tolvane sign: the library's verdict on packages that
// are whole, tampered with, missing a file, or signed with another key.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class VerifyCommandTest : public ::testing::Test {
 protected:
  VerifyCommandTest() : package_(dir_.Child("pkg")) {
    WriteTree(dir_.Child("src"), SampleFiles());
    const CliResult packed = RunCli(PackArgs(dir_.Child("src"), package_));
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
  }

  CliResult Verify(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"verify", Arg(package_)};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  void FlipByte(const std::string& name, std::size_t offset) {
    std::string bytes = ReadFile(package_ / name);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    WriteFile(package_ / name, bytes);
  }

  ScopedTempDir dir_;
  fs::path package_;
};

rapidjson::Document ParseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.HasParseError()) << text;
  EXPECT_TRUE(document.IsObject()) << text;
  return document;
}

TEST_F(VerifyCommandTest, WholePackagePassesWithTheBuiltInKey) {
  const CliResult result = Verify();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("code 0, detail 0, message \"\""), std::string::npos)
      << result.out;
}

TEST_F(VerifyCommandTest, OneTamperedByteFailsNamingTheFile) {
  FlipByte("res.tar", 600);  // Inside the first member's data.
  const CliResult result = Verify();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("RSASignVerify failres.tar"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("RSASignVerify failres.tar"), std::string::npos);
}

TEST_F(VerifyCommandTest, RemovedFileFailsNamingIt) {
  fs::remove(package_ / "res.tar");
  const CliResult result = Verify();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("get tarfile failres.tar"), std::string::npos)
      << result.out;
}

TEST_F(VerifyCommandTest, JsonReportParsesBackToTheResultRecord) {
  const rapidjson::Document good = ParseJson(Verify({"--json"}).out);
  EXPECT_TRUE(good["ok"].GetBool());
  EXPECT_EQ(good["code"].GetInt(), 0);
  EXPECT_EQ(good["detail"].GetInt(), 0);
  EXPECT_STREQ(good["message"].GetString(), "");
  EXPECT_EQ(good["package"].GetString(), Arg(package_));

  FlipByte("Manifest.xml", 10);
  const CliResult failed = Verify({"--json"});
  EXPECT_EQ(failed.exitCode, 1);
  const rapidjson::Document bad = ParseJson(failed.out);
  EXPECT_FALSE(bad["ok"].GetBool());
  EXPECT_EQ(bad["code"].GetInt(), 5);
  EXPECT_STREQ(bad["message"].GetString(), "RSASignVerify failManifest.xml");
}

TEST_F(VerifyCommandTest, GivenKeyChecksFileByFile) {
  const CliResult good = Verify({"--key", DevelopmentPublicKeyPath(), "--json"});
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  const rapidjson::Document report = ParseJson(good.out);
  ASSERT_TRUE(report["files"].IsArray());
  ASSERT_EQ(report["files"].Size(), 2u);
  EXPECT_STREQ(report["files"][0]["name"].GetString(), "Manifest.xml");
  EXPECT_STREQ(report["files"][1]["name"].GetString(), "res.tar");

  FlipByte("res.tar", 600);
  const CliResult bad = Verify({"--key", DevelopmentPublicKeyPath()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.out.find("file Manifest.xml: ok"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("file res.tar: signature does not match"),
            std::string::npos) << bad.out;
}

TEST_F(VerifyCommandTest, PackageOfAnotherKeyPassesOnlyWithThatKey) {
  const fs::path keys = dir_.Child("keys");
  ASSERT_EQ(RunCli({"keygen", Arg(keys)}).exitCode, 0);
  const fs::path other = dir_.Child("other");
  std::vector<std::string> args = PackArgs(dir_.Child("src"), other);
  args[4] = Arg(keys / "package-signing.key.pem");  // The --key value.
  ASSERT_EQ(RunCli(args).exitCode, 0);

  const CliResult builtin = RunCli({"verify", Arg(other)});
  EXPECT_EQ(builtin.exitCode, 1);
  EXPECT_NE(builtin.out.find("RSASignVerify fail"), std::string::npos);
  const CliResult with_key = RunCli(
      {"verify", Arg(other), "--key", Arg(keys / "package-signing.pub.pem")});
  EXPECT_EQ(with_key.exitCode, 0) << with_key.out << with_key.err;
  const CliResult wrong_key =
      RunCli({"verify", Arg(other), "--key", DevelopmentPublicKeyPath()});
  EXPECT_EQ(wrong_key.exitCode, 1);
}

TEST_F(VerifyCommandTest, SignListsTheFilesPresent) {
  WriteFile(package_ / "docs" / "extra.txt", "added after packing");
  fs::remove(package_ / "res.tar");
  const CliResult signed_now = RunCli(
      {"sign", Arg(package_), "--key", DevelopmentPrivateKeyPath()});
  ASSERT_EQ(signed_now.exitCode, 0) << signed_now.err;
  const std::string list = ReadFile(package_ / "SIGN.json");
  EXPECT_NE(list.find("\"docs/extra.txt\""), std::string::npos) << list;
  EXPECT_EQ(list.find("res.tar"), std::string::npos) << list;
  EXPECT_EQ(list.find("SIGN.json"), std::string::npos) << list;
  EXPECT_EQ(Verify().exitCode, 0);
  EXPECT_EQ(FolderNames(package_).size(), 3u);  // No temporary list left.
}

TEST_F(VerifyCommandTest, SignRefusesAnEmptyFileAndKeepsTheOldList) {
  const std::string before = ReadFile(package_ / "SIGN.json");
  WriteFile(package_ / "empty.dat", "");
  const CliResult result =
      RunCli({"sign", Arg(package_), "--key", DevelopmentPrivateKeyPath()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("empty.dat"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(package_ / "SIGN.json"), before);
}

}  // namespace
}  // namespace tolvane::test
