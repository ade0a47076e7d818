// tolvane sign: both documents of a package written anew, the catalog's
// sequence raised; a sign that fails leaves both as they were.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

class SignCommandTest : public ::testing::Test {
 protected:
  SignCommandTest() : package_(dir_.Child("pkg")) { WriteTree(dir_.Child("src"), SampleFiles()); }

  // A fresh package: `extra` are more arguments of pack.
  void Pack(std::vector<std::string> extra) {
    fs::remove_all(package_);
    std::vector<std::string> args = PackArgs(dir_.Child("src"), package_);
    args.insert(args.end(), extra.begin(), extra.end());
    const CliResult packed = RunCli(args);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }

  CliResult Sign(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sign", Arg(package_), "--key",
                                     DevelopmentPrivateKeyPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  // The format and sequence ls gives: "first", or "catalog N".
  std::string Format() {
    const CliResult listed = RunCli({"ls", Arg(package_), "--json"});
    rapidjson::Document listing;
    listing.Parse(listed.out.c_str());
    EXPECT_TRUE(listing.IsObject()) << listed.out << listed.err;
    if (!listing.IsObject()) return "?";
    std::string format = listing["format"].GetString();
    if (listing.HasMember("sequence"))
      format += " " + std::to_string(listing["sequence"].GetUint64());
    return format;
  }

  ScopedTempDir dir_;
  fs::path package_;
};

TEST_F(SignCommandTest, WritesBothDocumentsAndRaisesTheSequence) {
  const auto cut_catalog = [this] { fs::resize_file(package_ / "Catalog.bin", 20); };
  const auto nothing = [] {};
  struct Case {
    const char* what;
    std::vector<std::string> pack;  // Arguments of pack beside the usual.
    std::function<void()> before;   // Run between pack and sign.
    std::vector<std::string> sign;  // Arguments of sign beside the usual.
    int exit_code;
    const char* format;  // After sign; for a failure, as before it.
    const char* words;   // In standard error ("" for none).
  };
  const Case cases[] = {
      {"a catalog package", {"--sequence", "4"}, nothing, {}, 0, "catalog 5", ""},
      {"a sequence given", {"--sequence", "4"}, nothing, {"--sequence", "9"}, 0, "catalog 9",
       ""},
      {"a lower sequence given", {"--sequence", "4"}, nothing, {"--sequence", "2"}, 0,
       "catalog 2", "sequence 2 is not above 4"},
      {"a first-format package", {"--no-catalog"}, nothing, {}, 0, "catalog 1", ""},
      {"a first-format package kept so", {"--no-catalog"}, nothing, {"--no-catalog"}, 0,
       "first", ""},
      {"a catalog package, --no-catalog", {}, nothing, {"--no-catalog"}, 1, "catalog 1",
       "remove Catalog.bin first"},
      {"a catalog that cannot be read", {}, cut_catalog, {}, 1, "catalog",
       "Catalog.bin: cannot read its sequence"},
      {"a catalog that cannot be read, a sequence given", {}, cut_catalog,
       {"--sequence", "7"}, 0, "catalog 7", ""},
      {"a sequence that is no number", {}, nothing, {"--sequence", "7x"}, 2, "catalog 1",
       "--sequence 7x: expected a whole number"},
      {"a sequence and no catalog", {}, nothing, {"--sequence", "7", "--no-catalog"}, 2,
       "catalog 1", "--no-catalog writes none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack(c.pack);
    c.before();
    const auto before = TreeSnapshot(package_);
    const CliResult result = Sign(c.sign);
    EXPECT_EQ(result.exitCode, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(TreeSnapshot(package_), before);
    } else {
      // Signed whole again: the library and verify take it.
      const CliResult verified = RunCli({"verify", Arg(package_)});
      EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    }
    EXPECT_EQ(Format(), c.format);
  }
}

// Each document is made whole before either is replaced: wherever a sign
// fails, SIGN.json and Catalog.bin stay as they were, and nothing of the
// sign's own is left.
TEST_F(SignCommandTest, AFailedSignLeavesBothDocumentsAsTheyWere) {
  using Guard = std::shared_ptr<void>;
  struct Case {
    const char* what;
    std::function<Guard()> setup;  // Holds a state while sign runs.
    const char* words;
  };
  const Case cases[] = {
      // SIGN.json's signatures are made, the catalog then refuses.
      {"an archive the library cannot index",
       [this] {
         WriteFile(package_ / "bad.tar", std::string(1024, 'x'));
         return Guard();
       },
       "bad.tar: not an archive the library can index"},
      {"a manifest that does not parse",
       [this] {
         WriteFile(package_ / "Manifest.xml", "<manifest>");
         return Guard();
       },
       "Manifest.xml: does not parse"},
      // POSIX: the new documents cannot be written; Windows: SIGN.json
      // cannot be renamed over, once the catalog has been.
      {"SIGN.json that cannot be replaced",
       [this] { return std::make_shared<UnwritableSignList>(package_); }, "SIGN.json: cannot"},
      // The catalog goes in first: the list's rename fails after it.
      {"SIGN.json that is a folder",
       [this] {
         fs::remove(package_ / "SIGN.json");
         fs::create_directory(package_ / "SIGN.json");
         return Guard();
       },
       "SIGN.json: cannot replace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack({"--sequence", "3"});
    // Both snapshots while the state holds: a file held open on Windows
    // reads as empty.
    const Guard state = c.setup();
    const auto before = TreeSnapshot(package_);
    const CliResult result = Sign();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    EXPECT_EQ(TreeSnapshot(package_), before);
  }
}

// What a stopped sign left beside the documents is not signed into them.
TEST_F(SignCommandTest, LeavesOutWhatAStoppedSignLeft) {
  Pack({});
  for (const char* left : {".SIGN.json.new-0badc0de", ".Catalog.bin.new-0badc0de",
                           ".Catalog.bin.old-0badc0de"})
    WriteFile(package_ / left, "half written");
  const CliResult result = Sign();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find(".SIGN.json.new-0badc0de: left by a sign that was stopped"),
            std::string::npos)
      << result.err;
  const std::map<std::string, std::string> lines = ReadSignLines(package_);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.count("Manifest.xml") + lines.count("res.tar"), 2u);
  const CliResult verified = RunCli({"verify", Arg(package_), "--json"});
  EXPECT_EQ(verified.exitCode, 0) << verified.out;
}

}  // namespace
}  // namespace tolvane::test
