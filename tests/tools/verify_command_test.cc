// tolvane verify and tolvane sign: the library's verdict on packages that
// are whole, tampered with, missing a file, or signed with another key.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own, holding a sample tree in src and a package packed
// from it in pkg. As packed here the package has a catalog; tests that check the library's phrases
// on SIGN.json call RepackFirstFormat first.
class VerifyCommandTest : public ::testing::Test {
 protected:
  // A constructor can't use gtest's ASSERT macros, since they return from the function. A failed
  // pack is therefore only recorded, and the test body still runs on whatever is in the folder.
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

  // package_ packed anew in the first format: the library's own phrases
  // are those of its check of SIGN.json.
  void RepackFirstFormat() {
    // --force is needed because the constructor has already filled package_. The ASSERT below
    // leaves only this helper, so a calling test goes on after a failure.
    std::vector<std::string> args = PackArgs(dir_.Child("src"), package_);
    args.insert(args.end(), {"--force", "--no-catalog"});
    const CliResult packed = RunCli(args);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }

  // Changes the lowest bit of one byte and keeps the file's length. Since XOR undoes itself, a
  // second call with the same offset makes the file whole again, which SaysWhatAFailedCheckMeans
  // relies on.
  void FlipByte(const std::string& name, std::size_t offset) {
    std::string bytes = ReadFile(package_ / name);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    WriteFile(package_ / name, bytes);
  }

  // Must stay declared before package_: members are initialised in declaration order, and package_
  // is formed from dir_.Child.
  ScopedTempDir dir_;
  fs::path package_;
};

// Returns a value, so it can only use EXPECT; on bad JSON the caller still gets the document.
// Parse copies the strings out of the text, which is why callers may pass the output of a
// temporary CliResult.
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
  RepackFirstFormat();
  // The first tar header takes bytes 0 to 511, so offset 600 lies 88 bytes behind the start of the
  // data. No member's content changes there, yet the check must fail, because the signature covers
  // the whole archive and not just what its members hold.
  FlipByte("res.tar", 600);  // In the padding behind the first member's data.
  const CliResult result = Verify();
  EXPECT_EQ(result.exitCode, 1);
  // The phrase and the file name are joined without a space, and the test pins that exact form in
  // both output streams.
  EXPECT_NE(result.out.find("RSASignVerify failres.tar"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("RSASignVerify failres.tar"), std::string::npos);
}

TEST_F(VerifyCommandTest, RemovedFileFailsNamingIt) {
  RepackFirstFormat();
  // SIGN.json is left alone and still lists res.tar, so the failure is that of a listed file that
  // can't be opened, not of a bad signature.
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

  RepackFirstFormat();
  FlipByte("Manifest.xml", 10);
  const CliResult failed = Verify({"--json"});
  EXPECT_EQ(failed.exitCode, 1);
  const rapidjson::Document bad = ParseJson(failed.out);
  EXPECT_FALSE(bad["ok"].GetBool());
  // The process exits with 1 while the report carries the library's own code 5: the two numbers
  // are separate, and scripts reading one can't infer the other.
  EXPECT_EQ(bad["code"].GetInt(), 5);
  EXPECT_STREQ(bad["message"].GetString(), "RSASignVerify failManifest.xml");
}

TEST_F(VerifyCommandTest, GivenKeyChecksFileByFile) {
  const CliResult good = Verify({"--key", DevelopmentPublicKeyPath(), "--json"});
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  const rapidjson::Document report = ParseJson(good.out);
  ASSERT_TRUE(report["files"].IsArray());
  // The folder also holds Catalog.bin and SIGN.json, but this array covers just the files listed
  // in SIGN.json.
  ASSERT_EQ(report["files"].Size(), 2u);
  EXPECT_STREQ(report["files"][0]["name"].GetString(), "Manifest.xml");
  EXPECT_STREQ(report["files"][1]["name"].GetString(), "res.tar");

  FlipByte("res.tar", 600);
  const CliResult bad = Verify({"--key", DevelopmentPublicKeyPath()});
  EXPECT_EQ(bad.exitCode, 1);
  // The untouched manifest must still read ok, so that the blame falls on the changed file alone.
  EXPECT_NE(bad.out.find("file Manifest.xml: ok"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("file res.tar: signature does not match"),
            std::string::npos) << bad.out;
}

TEST_F(VerifyCommandTest, PackageOfAnotherKeyPassesOnlyWithThatKey) {
  const fs::path keys = dir_.Child("keys");
  ASSERT_EQ(RunCli({"keygen", Arg(keys)}).exitCode, 0);
  const fs::path other = dir_.Child("other");
  std::vector<std::string> args = PackArgs(dir_.Child("src"), other);
  // Relies on the position of the --key value in what PackArgs returns. If that order changes,
  // this line overwrites some other argument, and so do the like lines further down.
  args[4] = Arg(keys / "package-signing.key.pem");  // The --key value.
  ASSERT_EQ(RunCli(args).exitCode, 0);

  const CliResult builtin = RunCli({"verify", Arg(other)});
  EXPECT_EQ(builtin.exitCode, 1);
  EXPECT_NE(builtin.err.find("the package looks signed with another key"), std::string::npos)
      << builtin.err;
  const CliResult with_key = RunCli(
      {"verify", Arg(other), "--key", Arg(keys / "package-signing.pub.pem")});
  EXPECT_EQ(with_key.exitCode, 0) << with_key.out << with_key.err;
  // The development key is given explicitly here, which shows that --key doesn't fall back to
  // anything else when the signature fails under it.
  const CliResult wrong_key =
      RunCli({"verify", Arg(other), "--key", DevelopmentPublicKeyPath()});
  EXPECT_EQ(wrong_key.exitCode, 1);
}

// A package like package_, signed with a key of its own; returns the
// folder holding that key pair.
fs::path PackWithOwnKey(const ScopedTempDir& dir, const fs::path& package) {
  // The key pair has to exist before the pack that signs with it, and src must already be written,
  // which the fixture's constructor does. The checks are EXPECT because the function returns a
  // path.
  const fs::path keys = dir.Child("keys");
  EXPECT_EQ(RunCli({"keygen", Arg(keys)}).exitCode, 0);
  std::vector<std::string> args = PackArgs(dir.Child("src"), package);
  args[4] = Arg(keys / "package-signing.key.pem");  // The --key value.
  EXPECT_EQ(RunCli(args).exitCode, 0);
  return keys;
}

// In either format: of a file that fails, whether it changed or the
// package has another signer.
TEST_F(VerifyCommandTest, SaysWhatAFailedCheckMeans) {
  const fs::path keys = PackWithOwnKey(dir_, dir_.Child("own"));
  const std::string own_key = Arg(keys / "package-signing.pub.pem");
  // Both statuses start with the same words and differ in the cause they name. In the cases below,
  // a failing file beside one that passes is said to have changed; when both files fail, the
  // package is said to have another signer.
  constexpr char kChanged[] =
      "signature does not match this key: the file changed since it was signed";
  constexpr char kOtherKey[] =
      "signature does not match this key: the package looks signed with "
      "another key";
  struct Case {
    const char* what;
    bool tamper;    // Flip a byte of package_'s res.tar first.
    bool own;       // The package signed with its own key, not package_.
    bool give_dev;  // --key with the development key; else no --key.
    const char* manifest_status;
    const char* archive_status;
    const char* diagnosis;
  };
  // In the second case, for example, byte 512 of package_'s res.tar is flipped and verify gets the
  // development key: Manifest.xml must be ok, res.tar must have kChanged, and the diagnosis must
  // name res.tar. The cases of another signer change no byte, so both files fail alike.
  const Case cases[] = {
      {"tampered, built-in key", true, false, false, "ok", kChanged,
       "res.tar changed since it was signed"},
      {"tampered, --key", true, false, true, "ok", kChanged,
       "res.tar changed since it was signed"},
      {"other signer, built-in key", false, true, false, kOtherKey, kOtherKey,
       " under the key built into the library: the package looks signed with another "
       "key"},
      {"other signer, --key", false, true, true, kOtherKey, kOtherKey,
       "the package looks signed with another key"},
  };
  // A tar header is 512 bytes long, so this is the first byte behind the first header, and the
  // header itself stays intact.
  constexpr std::size_t kFirstMemberData = 512;
  // The catalog pass has to come first: the second pass packs both folders again without a
  // catalog, over what the first one used.
  for (const bool catalog : {true, false}) {
    SCOPED_TRACE(catalog ? "catalog package" : "first format");
    if (!catalog) {
      std::vector<std::string> args = PackArgs(dir_.Child("src"), package_);
      args.insert(args.end(), {"--force", "--no-catalog"});
      ASSERT_EQ(RunCli(args).exitCode, 0);
      args = PackArgs(dir_.Child("src"), dir_.Child("own"));
      // Signs with the same key pair as before, so own_key still fits the package after it is
      // packed again.
      args[4] = Arg(keys / "package-signing.key.pem");  // The --key value.
      args.insert(args.end(), {"--force", "--no-catalog"});
      ASSERT_EQ(RunCli(args).exitCode, 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      if (c.tamper) FlipByte("res.tar", kFirstMemberData);
      std::vector<std::string> args = {"verify",
                                       Arg(c.own ? dir_.Child("own") : package_),
                                       "--json"};
      if (c.give_dev) args.insert(args.end(), {"--key", DevelopmentPublicKeyPath()});
      const CliResult result = RunCli(args);
      // Without this second flip, the next tampered case would turn the byte back and verify a
      // whole file.
      if (c.tamper) FlipByte("res.tar", kFirstMemberData);  // Whole again.
      EXPECT_EQ(result.exitCode, 1);
      const rapidjson::Document report = ParseJson(result.out);
      // Fatal, because indexing a member that isn't there trips an assertion inside rapidjson and
      // would end the whole run instead of this test.
      ASSERT_TRUE(report.HasMember("files")) << result.out;
      ASSERT_EQ(report["files"].Size(), 2u);
      EXPECT_STREQ(report["files"][0]["status"].GetString(), c.manifest_status);
      EXPECT_STREQ(report["files"][1]["status"].GetString(), c.archive_status);
      ASSERT_TRUE(report.HasMember("diagnosis")) << result.out;
      EXPECT_NE(std::string(report["diagnosis"].GetString()).find(c.diagnosis),
                std::string::npos) << report["diagnosis"].GetString();
      // The diagnosis goes to standard error even when --json puts it in the report as well.
      EXPECT_NE(result.err.find(c.diagnosis), std::string::npos) << result.err;
    }
    // The signer's own key passes the package it signed.
    EXPECT_EQ(RunCli({"verify", Arg(dir_.Child("own")), "--key", own_key}).exitCode, 0);
  }
}

TEST_F(VerifyCommandTest, NamesUnlistedFilesAndFailsOnThemWithStrict) {
  struct Case {
    std::vector<std::string> added;  // Files written after signing.
    std::vector<std::string> extra;  // More arguments.
    int exit_code;
    std::vector<std::string> unlisted;  // As reported, sorted.
  };
  const std::string key = DevelopmentPublicKeyPath();
  // Unlisted files alone don't fail a package; --strict makes them do so, with or without --key.
  // In the fourth case the files are written as notes.txt, then deep/er/x.bin, and must come back
  // the other way round, since the report is sorted.
  const Case cases[] = {
      {{}, {}, 0, {}},  // SIGN.json itself is never unlisted.
      {{}, {"--strict"}, 0, {}},
      {{"notes.txt"}, {}, 0, {"notes.txt"}},
      {{"notes.txt", "deep/er/x.bin"}, {"--key", key}, 0,
       {"deep/er/x.bin", "notes.txt"}},
      {{"notes.txt"}, {"--strict"}, 1, {"notes.txt"}},
      {{"deep/x.bin"}, {"--strict", "--key", key}, 1, {"deep/x.bin"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.added) WriteFile(package_ / name, "added");
    std::vector<std::string> extra = c.extra;
    const CliResult text = Verify(extra);
    // The same arguments run twice, first for text and then for JSON, while the added files are
    // still in place.
    extra.push_back("--json");
    const CliResult json = Verify(extra);
    for (const std::string& name : c.added) fs::remove_all(package_ / name);
    // Removing deep/er/x.bin leaves its folders behind, so they are cleared here before the next
    // case. Where there is no such folder, remove_all does nothing.
    fs::remove_all(package_ / "deep");

    const std::string trace = c.added.empty() ? "nothing added" : c.added[0];
    EXPECT_EQ(text.exitCode, c.exit_code) << trace << text.out << text.err;
    EXPECT_EQ(json.exitCode, c.exit_code) << trace;
    const rapidjson::Document report = ParseJson(json.out);
    std::vector<std::string> unlisted;
    for (const auto& name : report["unlisted"].GetArray())
      unlisted.push_back(name.GetString());
    EXPECT_EQ(unlisted, c.unlisted) << trace;
    // The ok member follows the exit code, so it stays true when files are unlisted but --strict
    // is absent.
    EXPECT_EQ(report["ok"].GetBool(), c.exit_code == 0) << trace;
    for (const std::string& name : c.unlisted) {
      EXPECT_NE(text.out.find("unlisted " + name + ":"), std::string::npos)
          << trace << text.out;
      EXPECT_NE(text.err.find(name), std::string::npos) << trace << text.err;
    }
    // Standard error is empty only when nothing is unlisted: a run that passes with exit code 0
    // still names unlisted files there, as the loop above checks.
    if (c.unlisted.empty()) {
      EXPECT_TRUE(text.err.empty()) << text.err;
    }
  }
}

TEST_F(VerifyCommandTest, SignListsTheFilesPresent) {
  // One file is added and one removed after packing, so a list merely carried over from the old
  // SIGN.json would fail both searches below.
  WriteFile(package_ / "docs" / "extra.txt", "added after packing");
  fs::remove(package_ / "res.tar");
  const CliResult signed_now = RunCli(
      {"sign", Arg(package_), "--key", DevelopmentPrivateKeyPath()});
  ASSERT_EQ(signed_now.exitCode, 0) << signed_now.err;
  const std::string list = ReadFile(package_ / "SIGN.json");
  EXPECT_NE(list.find("\"docs/extra.txt\""), std::string::npos) << list;
  EXPECT_EQ(list.find("res.tar"), std::string::npos) << list;
  EXPECT_EQ(list.find("SIGN.json"), std::string::npos) << list;
  // A file that Catalog.bin names but the folder lacks fails verify, as CatalogTamperTest shows.
  // Passing here after res.tar was removed therefore means that sign renewed the catalog along
  // with the list.
  EXPECT_EQ(Verify().exitCode, 0);
  // No temporary document left.
  std::vector<std::string> names = FolderNames(package_);
  // Directory iteration has no fixed order. Sorting goes by bytes, which puts the capitals before
  // docs.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Catalog.bin", "Manifest.xml", "SIGN.json",
                                             "docs"}));
}

TEST_F(VerifyCommandTest, SignRefusesAnEmptyFileAndKeepsTheOldList) {
  // Read before sign runs, so the comparison at the end shows that a refused run left the list
  // unchanged byte for byte.
  const std::string before = ReadFile(package_ / "SIGN.json");
  WriteFile(package_ / "empty.dat", "");
  const CliResult result =
      RunCli({"sign", Arg(package_), "--key", DevelopmentPrivateKeyPath()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("empty.dat"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(package_ / "SIGN.json"), before);
}

// Two releases of a package with a catalog, each file changed from the
// first to the second; each case makes a copy of release 2 and tampers
// with it as an attacker who can write in the folder would.
class CatalogTamperTest : public ::testing::Test {
 protected:
  // Release 2, for example, is packed from src2 as version 1.2 with sequence 2, folder a going
  // into a.tar and b into b.tar. The texts of the two releases have equal length, so their content
  // differs but not their size. package_ is only named here; the tests create it by copying a
  // release.
  CatalogTamperTest() : package_(dir_.Child("pkg")) {
    for (const char* release : {"1", "2"}) {
      const fs::path source = dir_.Child(std::string("src") + release);
      WriteTree(source, {{"a/one.txt", std::string("one, release ") + release},
                         {"b/two.txt", std::string("two, release ") + release}});
      std::vector<std::string> args = PackArgs(source, Release(release));
      // Depends on the order of PackArgs, like the --key value at index 4.
      args[10] = std::string("1.") + release;  // The --version value.
      args.insert(args.end(), {"--archive", "a.tar=a", "--archive", "b.tar=b",
                               "--sequence", release});
      const CliResult packed = RunCli(args);
      EXPECT_EQ(packed.exitCode, 0) << packed.err;
    }
  }

  // copy_file's overwrite_existing fails where the file exists with
  // MinGW's library.
  static void CopyOver(const fs::path& from, const fs::path& to) {
    // Removing a file that isn't there is no error, so this also serves for names new to the
    // package, such as extra.tar.
    fs::remove(to);
    fs::copy_file(from, to);
  }
  fs::path Release(const std::string& release) const {
    return dir_.Child("release" + release);
  }
  // Puts `name` of release 1 into the package, with its line of SIGN.json,
  // under the name `as`.
  void PutOlder(const std::string& name, const std::string& as) {
    // The file and its SIGN.json line move together, so the signature still fits the bytes and the
    // list agrees with the folder. What is left to give the older file away is the catalog.
    CopyOver(Release("1") / name, package_ / as);
    std::map<std::string, std::string> lines = ReadSignLines(package_);
    lines[as] = ReadSignLines(Release("1"))[name];
    WriteSignLines(package_, lines);
  }

  ScopedTempDir dir_;
  fs::path package_;
};

TEST_F(CatalogTamperTest, VerifyNamesWhatWasDoneToWhichFile) {
  const fs::path catalog = package_ / "Catalog.bin";
  // An offset past the end is brought back to the last byte, so a flip always lands inside the
  // file; the file must not be empty.
  const auto flip = [](const fs::path& file, std::size_t offset) {
    std::string bytes = ReadFile(file);
    bytes[offset < bytes.size() ? offset : bytes.size() - 1] ^= 0x01;
    WriteFile(file, bytes);
  };
  const std::vector<std::string> none;
  struct Case {
    const char* what;
    // Runs later, in the loop, once a new copy of release 2 is in place. The lambdas capture by
    // reference, so they act on that copy.
    std::function<void()> tamper;
    std::vector<std::string> args;  // After "verify PKG".
    int exit_code;
    std::vector<std::string> words;  // Each in standard error.
  };
  const Case cases[] = {
      {"whole", [] {}, none, 0, {}},
      {"whole, at the sequence asked", [] {}, {"--min-sequence", "2"}, 0, {}},
      {"a file dropped with its line",
       [&] {
         // With both the file and its line gone, SIGN.json matches the folder again, and only the
         // catalog still knows of b.tar.
         fs::remove(package_ / "b.tar");
         std::map<std::string, std::string> lines = ReadSignLines(package_);
         lines.erase("b.tar");
         WriteSignLines(package_, lines);
       },
       none, 1,
       {"b.tar is named in Catalog.bin (sequence 2) but missing: it was dropped",
        "restore it"}},
      {"a file of another release added with its line",
       [&] { PutOlder("a.tar", "extra.tar"); }, none, 1,
       {"extra.tar is listed in SIGN.json but not named in Catalog.bin",
        "remove it, or re-sign"}},
      {"two files swapped with their lines",
       [&] {
         // A third name is needed because renaming a.tar straight to b.tar would replace b.tar.
         // The lines are swapped too, so each signature still fits the bytes under its new name.
         fs::rename(package_ / "a.tar", package_ / "swap");
         fs::rename(package_ / "b.tar", package_ / "a.tar");
         fs::rename(package_ / "swap", package_ / "b.tar");
         std::map<std::string, std::string> lines = ReadSignLines(package_);
         std::swap(lines["a.tar"], lines["b.tar"]);
         WriteSignLines(package_, lines);
       },
       none, 1,
       {"a.tar holds what Catalog.bin names for b.tar",
        "b.tar holds what Catalog.bin names for a.tar", "put each back under its own name"}},
      {"an older file with its line", [&] { PutOlder("a.tar", "a.tar"); }, none, 1,
       {"a.tar is a file of another release than Catalog.bin (sequence 2)",
        "put this release's a.tar back"}},
      {"files of two releases: the catalog of the other",
       [&] {
         // Only the catalog comes from release 1. As every file changed between the releases, none
         // matches it, and verify must then blame the catalog instead of naming each file as old.
         CopyOver(Release("1") / "Catalog.bin", catalog);
       },
       none, 1,
       {"no file matches Catalog.bin (sequence 1)",
        "Catalog.bin is of another release than the files",
        "put this release's Catalog.bin in place"}},
      {"a member's byte changed", [&] { flip(package_ / "b.tar", 512); }, none, 1,
       {"b.tar changed since it was signed: restore it"}},
      {"a member renamed, its bytes kept",
       [&] { WriteFile(package_ / "b.tar", MakeTar({{"owt.txt", "two, release 2"}})); },
       none, 1,
       {"b.tar: Catalog.bin's index of its members is not what its headers say",
        "owt.txt"}},
      {"the catalog's signed part changed", [&] { flip(catalog, 24); }, none, 1,
       {"Catalog.bin: its signature does not hold under the key built into the library",
        "the catalog changed since it was signed; restore it"}},
      {"the catalog cut short", [&] { fs::resize_file(catalog, 100); }, none, 1,
       {"Catalog.bin: the catalog is cut short", "restore it"}},
      {"a hash behind the catalog's signature changed",
       [&] { flip(catalog, fs::file_size(catalog) - 1); }, none, 1,
       {"Catalog.bin: the hashes of its tree", "of b.tar",
        "reads of its members would fail"}},
      {"a file the catalog names left out of SIGN.json",
       [&] {
         // The archive stays in the folder; just its line goes. The catalog still names it, so the
         // two lists disagree.
         std::map<std::string, std::string> lines = ReadSignLines(package_);
         lines.erase("b.tar");
         WriteSignLines(package_, lines);
       },
       none, 1,
       {"b.tar is named in Catalog.bin but not listed in SIGN.json",
        "libraries that do not read catalogs never load it"}},
      {"rolled back to release 1",
       [&] {
         // Release 1 is whole and properly signed, so without --min-sequence it would pass. Its
         // sequence 1 is below the 2 asked for, and that alone fails it.
         fs::remove_all(package_);
         fs::copy(Release("1"), package_);
       },
       {"--min-sequence", "2"}, 1,
       {"Catalog.bin has sequence 1, below --min-sequence 2", "rolled back"}},
      {"downgraded to the first format", [&] { fs::remove(catalog); },
       {"--require-catalog"}, 1,
       {"Catalog.bin is missing", "--require-catalog refuses"}},
      {"downgraded, a sequence asked", [&] { fs::remove(catalog); },
       {"--min-sequence", "1"}, 1,
       {"Catalog.bin is missing", "no sequence to compare with --min-sequence 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an untouched release 2, since a case may have removed, swapped or
    // replaced files. Without options, fs::copy takes the files of the top folder but not those of
    // subfolders, which is enough for these packages.
    fs::remove_all(package_);
    fs::copy(Release("2"), package_);
    c.tamper();
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"verify", Arg(package_)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (json) args.push_back("--json");
      const CliResult result = RunCli(args);
      EXPECT_EQ(result.exitCode, c.exit_code) << result.out << result.err;
      // The words are looked for in standard error in both runs, so --json must not silence the
      // explanation.
      for (const std::string& word : c.words)
        EXPECT_NE(result.err.find(word), std::string::npos) << word << "\n" << result.err;
      if (c.exit_code == 0) {
        EXPECT_TRUE(result.err.empty()) << result.err;
      }
      if (json) {
        EXPECT_EQ(ParseJson(result.out)["ok"].GetBool(), c.exit_code == 0);
      }
    }
  }
}

// What verify reports of a catalog package, in text and in JSON.
TEST_F(CatalogTamperTest, ReportsTheFormatSequenceAndEachFile) {
  fs::copy(Release("2"), package_);
  const CliResult text = RunCli({"verify", Arg(package_)});
  ASSERT_EQ(text.exitCode, 0) << text.out << text.err;
  // The closing line breaks matter: without them, "sequence 2" would also match a sequence of 20.
  for (const char* line : {"format: catalog, sequence 2\n",
                           "catalog: its signature holds under the key built into the library\n",
                           "catalog file a.tar: ok\n", "catalog file Manifest.xml: ok\n"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;

  fs::remove(package_ / "b.tar");
  const CliResult json = RunCli({"verify", Arg(package_), "--json"});
  EXPECT_EQ(json.exitCode, 1);
  const rapidjson::Document report = ParseJson(json.out);
  EXPECT_STREQ(report["format"].GetString(), "catalog");
  EXPECT_EQ(report["sequence"].GetUint64(), 2u);
  const auto& files = report["catalog"]["files"];
  // A missing file keeps its entry, so there are still three. The names are sorted with capitals
  // first: Manifest.xml, a.tar, b.tar, which makes index 1 the untouched a.tar and index 2 the
  // removed one.
  ASSERT_EQ(files.Size(), 3u);
  EXPECT_STREQ(files[2]["name"].GetString(), "b.tar");
  EXPECT_FALSE(files[2]["ok"].GetBool());
  EXPECT_TRUE(files[1]["ok"].GetBool());

  const rapidjson::Document first =
      ParseJson(RunCli({"verify", Arg(Release("1")), "--json"}).out);
  EXPECT_STREQ(first["format"].GetString(), "catalog");
  // Deleting the catalog is all it takes for the package to be reported as the first format. The
  // sequence must then be absent from the report, not zero.
  fs::remove(Release("1") / "Catalog.bin");
  const rapidjson::Document downgraded =
      ParseJson(RunCli({"verify", Arg(Release("1")), "--json"}).out);
  EXPECT_STREQ(downgraded["format"].GetString(), "first");
  EXPECT_FALSE(downgraded.HasMember("sequence"));
}

}  // namespace
}  // namespace tolvane::test
