// tolvane ls and tolvane cat: listings and member bytes as the library
// serves them.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

#include "base/status.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The expected message is built from this number, so the test does not depend on the system's
// wording.
constexpr int64_t kFileNotFound = ERROR_FILE_NOT_FOUND;
#else
constexpr int64_t kFileNotFound = ENOENT;
#endif

class LsCatCommandTest : public ::testing::Test {
 protected:
  // Packs the sample tree once for each test. The entries are given with "channel" before
  // "a_first", against the alphabet, so a listing that sorted them would be noticed.
  LsCatCommandTest() : package_(dir_.Child("pkg")) {
    WriteTree(dir_.Child("src"), SampleFiles());
    std::vector<std::string> args = PackArgs(dir_.Child("src"), package_);
    args.insert(args.end(), {"--entry", "channel=beta", "--entry", "a_first=1"});
    const CliResult packed = RunCli(args);
    // An EXPECT, because ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(packed.exitCode, 0) << packed.err;
  }

  // Has to stay declared before package_, which is initialized from it.
  ScopedTempDir dir_;
  fs::path package_;
};

TEST_F(LsCatCommandTest, JsonListingHoldsIdentityEntriesAndEveryMemberSize) {
  const CliResult result = RunCli({"ls", Arg(package_), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  rapidjson::Document listing;
  listing.Parse(result.out.c_str());
  ASSERT_FALSE(listing.HasParseError()) << result.out;
  EXPECT_STREQ(listing["uid"].GetString(), "com.example.demo");
  EXPECT_STREQ(listing["name"].GetString(), "Demo");
  EXPECT_STREQ(listing["version"].GetString(), "1.2.3");

  const auto& entries = listing["entries"];
  // The identity comes first, then the extra entries in the order they were given.
  const char* expected_entries[] = {"uid", "name", "version", "channel", "a_first"};
  ASSERT_EQ(entries.Size(), std::size(expected_entries));
  for (rapidjson::SizeType i = 0; i < entries.Size(); ++i)
    EXPECT_STREQ(entries[i]["name"].GetString(), expected_entries[i]);

  // Asserted before the index below, which is only valid on an array that is not empty.
  ASSERT_EQ(listing["archives"].Size(), 1u);
  const auto& archive = listing["archives"][0];
  EXPECT_STREQ(archive["name"].GetString(), "res.tar");
  // Both sides go into maps, so the order of members in the archive does not matter, only the
  // names and sizes.
  std::map<std::string, int64_t> sizes;
  for (const auto& member : archive["members"].GetArray())
    sizes[member["name"].GetString()] = member["size"].GetInt64();
  std::map<std::string, int64_t> expected;
  for (const auto& [name, bytes] : SampleFiles())
    expected[name] = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(sizes, expected);
}

TEST_F(LsCatCommandTest, TextListingNamesEveryMember) {
  const CliResult result = RunCli({"ls", Arg(package_)});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The line for readme.txt, for example, is "17", a tab and the name. The newline in the pattern
  // keeps a longer name from matching.
  for (const auto& [name, bytes] : SampleFiles())
    EXPECT_NE(result.out.find(std::to_string(bytes.size()) + "\t" + name + "\n"),
              std::string::npos) << name;
}

// Why an archive or a key cannot be used is said after the fixed text.
TEST_F(LsCatCommandTest, ListingSaysWhyAnArchiveOrKeyCannotBeUsed) {
  const std::string not_found = base::Status::OsErrorText(kFileNotFound);
  const fs::path archive = package_ / "res.tar";
  const std::string good = ReadFile(archive);
  std::string bad_checksum = good;
  // Offset 148 is where the checksum field of a tar header starts. Choosing between '1' and '2'
  // makes sure that the digit changes, so the stored sum no longer fits the first header.
  bad_checksum[148] = bad_checksum[148] == '1' ? '2' : '1';
  fs::create_directories(dir_.Child("folder.pem"));
  WriteFile(dir_.Child("junk.pem"), "not a key");
  struct Case {
    const char* label;
    std::string archive;  // The archive's bytes, or "" for no archive.
    std::vector<std::string> extra;
    const char* stream;  // "out" or "err".
    std::string expected;
  };
  const Case cases[] = {
      {"missing archive",
       "",
       {},
       "out",
       "problem: res.tar: listed in SIGN.json but missing\n"},
      {"bad checksum",
       bad_checksum,
       {},
       "out",
       "res.tar: cannot be opened or indexed: the header at offset 0 fails "
       "its checksum\n"},
      {"missing key",
       good,
       {"--key", Arg(dir_.Child("none.pem"))},
       "err",
       "none.pem: cannot read the key file: " + not_found + "\n"},
      {"key is a folder",
       good,
       {"--key", Arg(dir_.Child("folder.pem"))},
       "err",
       "folder.pem: cannot read the key file: not a regular file\n"},
      {"key is no PEM",
       good,
       {"--key", Arg(dir_.Child("junk.pem"))},
       "err",
       "junk.pem: not a PEM public key\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from no archive, so a damaged one from the case before cannot remain.
    // Removing a file that is not there is no error.
    fs::remove(archive);
    if (!c.archive.empty()) WriteFile(archive, c.archive);
    std::vector<std::string> args = {"ls", Arg(package_)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliResult result = RunCli(args);
    // Both kinds of fault give 1. They differ in the stream: a problem in the package is part of
    // the listing, while an unusable key is reported on standard error.
    EXPECT_EQ(result.exitCode, 1) << c.label;
    const std::string& text =
        std::string(c.stream) == "out" ? result.out : result.err;
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.label << "\n"
                                                        << text;
  }
}

// Both formats, in text and in JSON.
TEST_F(LsCatCommandTest, ListingShowsTheFormatAndSequence) {
  const fs::path first = dir_.Child("first");
  std::vector<std::string> args = PackArgs(dir_.Child("src"), first);
  args.push_back("--no-catalog");
  ASSERT_EQ(RunCli(args).exitCode, 0);
  const fs::path later = dir_.Child("later");
  args = PackArgs(dir_.Child("src"), later);
  // The largest 64-bit unsigned value, 2^64 - 1. It would not survive a signed integer or a double
  // anywhere between the option and the listing.
  args.insert(args.end(), {"--sequence", "18446744073709551615"});
  ASSERT_EQ(RunCli(args).exitCode, 0);
  const fs::path cut = dir_.Child("cut");
  // Without options this copies the files directly in the folder and no subfolders. The original
  // stays whole for its own case.
  fs::copy(later, cut);
  // Too short to be read as a catalog, but still there: the listing goes on calling the format
  // "catalog", reports the problem and has no sequence to show.
  fs::resize_file(cut / "Catalog.bin", 20);
  struct Case {
    fs::path package;
    int exit_code;
    const char* line;    // In the text listing.
    const char* format;                // The JSON listing's "format".
    std::optional<uint64_t> sequence;  // Its "sequence".
  };
  const Case cases[] = {
      {package_, 0, "format: catalog, sequence 1\n", "catalog", 1},
      {later, 0, "format: catalog, sequence 18446744073709551615\n", "catalog", UINT64_MAX},
      {first, 0, "format: first (SIGN.json alone)\n", "first", std::nullopt},
      {cut, 1, "problem: Catalog.bin: the catalog is ", "catalog", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Arg(c.package));
    const CliResult text = RunCli({"ls", Arg(c.package)});
    EXPECT_EQ(text.exitCode, c.exit_code) << text.err;
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
    const CliResult json = RunCli({"ls", Arg(c.package), "--json"});
    rapidjson::Document listing;
    listing.Parse(json.out.c_str());
    // Needed before the lookups below, which rapidjson allows only on an object.
    ASSERT_TRUE(listing.IsObject()) << json.out;
    EXPECT_STREQ(listing["format"].GetString(), c.format);
    // A sequence that is not known is left out altogether, not written as null or 0.
    ASSERT_EQ(listing.HasMember("sequence"), c.sequence.has_value());
    if (c.sequence) {
      EXPECT_EQ(listing["sequence"].GetUint64(), *c.sequence);
    }
  }
}

TEST_F(LsCatCommandTest, CatGivesTheSameBytesSyncAndAsyncInEitherFormat) {
  const fs::path first = dir_.Child("first");
  std::vector<std::string> args = PackArgs(dir_.Child("src"), first);
  args.push_back("--no-catalog");
  ASSERT_EQ(RunCli(args).exitCode, 0);
  for (const fs::path& package : {package_, first}) {
    for (const auto& [name, bytes] : SampleFiles()) {
      for (const char* mode : {"", "--async"}) {
        std::vector<std::string> cat = {"cat", Arg(package), name};
        // The empty mode is the plain read. Nothing is appended for it, since an empty string
        // would count as one more argument.
        if (*mode) cat.push_back(mode);
        const CliResult result = RunCli(cat);
        EXPECT_EQ(result.exitCode, 0) << Arg(package) << name << mode << result.err;
        // Compares whole strings, zero bytes included. For empty.txt this means no output at all
        // together with status 0.
        EXPECT_EQ(result.out, bytes) << Arg(package) << name << mode;
      }
    }
  }
}

// The first format's check at load (a catalog's reads are checked as they
// serve).
TEST_F(LsCatCommandTest, CatOfATamperedPackageFailsToLoad) {
  std::vector<std::string> pack = PackArgs(dir_.Child("src"), package_);
  // The fixture has already packed into this folder, hence --force.
  pack.insert(pack.end(), {"--force", "--no-catalog"});
  ASSERT_EQ(RunCli(pack).exitCode, 0);
  std::string bytes = ReadFile(package_ / "res.tar");
  // Flipping one bit always changes the byte and leaves the size as it was.
  bytes[700] = static_cast<char>(bytes[700] ^ 0x20);
  WriteFile(package_ / "res.tar", bytes);
  const CliResult result = RunCli({"cat", Arg(package_), "readme.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("RSASignVerify failres.tar"), std::string::npos);
  // The check comes before any output, so not even the start of the member is printed.
  EXPECT_TRUE(result.out.empty());
}

// An author with a key of their own: ls and cat check against it with
// --key, and fail under a key that did not sign the package.
TEST_F(LsCatCommandTest, OwnKeyIsCheckedByLsAndCat) {
  const fs::path keys = dir_.Child("keys");
  ASSERT_EQ(RunCli({"keygen", Arg(keys)}).exitCode, 0);
  const fs::path own = dir_.Child("own");
  std::vector<std::string> pack = PackArgs(dir_.Child("src"), own);
  // Index 4 of PackArgs is the private key's path. package_ stays signed with the development key,
  // which gives the cases below one package for each key.
  pack[4] = Arg(keys / "package-signing.key.pem");  // The --key value.
  ASSERT_EQ(RunCli(pack).exitCode, 0);
  const std::string own_key = Arg(keys / "package-signing.pub.pem");
  const std::string dev_key = DevelopmentPublicKeyPath();
  // A named copy, because the cases keep pointers from bytes.c_str(). The map that SampleFiles
  // returns is gone at the end of this statement.
  const std::string bytes = SampleFiles()["readme.txt"];

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* out;  // Found in standard output ("" for nothing).
    const char* err;  // Found in standard error.
  };
  const Case cases[] = {
      {{"ls", Arg(own), "--key", own_key}, 0, "  res.tar: ok\n", ""},
      {{"cat", Arg(own), "readme.txt", "--key", own_key}, 0, bytes.c_str(), ""},
      {{"cat", Arg(own), "readme.txt", "--key", own_key, "--async"}, 0,
       bytes.c_str(), ""},
      // The built-in key (the development key here) did not sign it.
      {{"cat", Arg(own), "readme.txt"}, 1, "", "looks signed with another key"},
      {{"ls", Arg(own), "--key", dev_key}, 1, "res.tar: signature does not match",
       "looks signed with another key"},
      {{"cat", Arg(own), "readme.txt", "--key", dev_key}, 1, "",
       "looks signed with another key"},
      // And the other way round.
      {{"cat", Arg(package_), "readme.txt", "--key", own_key}, 1, "",
       "looks signed with another key"},
      {{"cat", Arg(own), "readme.txt", "--key", Arg(dir_.Child("none.pem"))}, 1,
       "", "none.pem"},
  };
  for (const Case& c : cases) {
    const CliResult result = RunCli(c.args);
    const std::string trace = c.args[0] + " " + c.args.back();
    EXPECT_EQ(result.exitCode, c.exit_code) << trace << result.err;
    // Searching for "" succeeds at position 0 in any text, so an empty expectation checks nothing
    // here or in the next line.
    EXPECT_NE(result.out.find(c.out), std::string::npos) << trace << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << trace << result.err;
    // Closes that gap for cat, which must print nothing when it fails. ls is left out because it
    // prints its listing even when a signature does not match.
    if (c.exit_code != 0 && c.args[0] == "cat") {
      EXPECT_TRUE(result.out.empty()) << trace;
    }
  }

  const CliResult json = RunCli({"ls", Arg(own), "--key", own_key, "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  rapidjson::Document listing;
  listing.Parse(json.out.c_str());
  ASSERT_FALSE(listing.HasParseError()) << json.out;
  // The exact count keeps the loop below from passing on an empty list.
  ASSERT_EQ(listing["fileChecks"].Size(), 2u);
  for (const auto& file : listing["fileChecks"].GetArray())
    EXPECT_TRUE(file["ok"].GetBool()) << file["name"].GetString();
}

}  // namespace
}  // namespace tolvane::test
