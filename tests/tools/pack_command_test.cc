// tolvane pack: what it writes is what the library reads, byte for byte,
// every time; what the reader cannot carry is refused, leaving nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/bind.h"
#include "base/status.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane_mgr.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Source and target are siblings in one temporary folder, so a listing of dir_ shows whatever a
// pack left beside them. package_ has no folder until a pack makes it.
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
    // The list is compared whole, so this fits only while src is the single entry of dir_. A test
    // that puts anything else there has to check its refusals itself.
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"src"});
  }

  ScopedTempDir dir_;
  fs::path source_;
  fs::path package_;
};

// Opens the package through the library and reads each listed member back. Members the package
// holds beyond the map go unnoticed. A failed ASSERT ends this helper, not the test that called
// it.
void ExpectLoadsWithMembers(const fs::path& package,
                            const std::map<std::string, std::string>& members) {
  TolvaneMgr manager;
  ITolvane* loaded = manager.GetPackage("p");
  loaded->SetRootPath(ToWide(package));
  OpResult result;
  // Marks the callback as not run yet: if Load returned without calling it, the ASSERT on code 0
  // would fail whatever a fresh OpResult holds.
  result.code = -1;
  loaded->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = r; },
                                   &result));
  ASSERT_EQ(result.code, 0) << result.message;
  EXPECT_EQ(loaded->GetUid(), "com.example.demo");
  EXPECT_EQ(loaded->GetName(), "Demo");
  EXPECT_EQ(loaded->GetVersion(), "1.2.3");
  for (const auto& [name, bytes] : members) {
    // Filled beforehand so that a read that reports success but leaves the string alone shows up,
    // even for a member with no bytes.
    std::string read = "stale";
    const OpResult got = loaded->SyncGetContext(Wide(name), read);
    EXPECT_EQ(got.code, 0) << name << ": " << got.message;
    EXPECT_EQ(read, bytes) << name;
  }
}

TEST_F(PackCommandTest, RoundTripsEveryMemberByteForByte) {
  WriteTree(source_, SampleFiles());
  // &, < and > are markup characters in XML, so this shows that an entry holding them still leaves
  // a package the library can load. The value itself is not read back.
  const CliResult result = Pack({"--entry", "channel=beta & <more>"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FolderNames(dir_.path()).size(), 2u);  // No temporary left.
  ExpectLoadsWithMembers(package_, SampleFiles());
}

TEST_F(PackCommandTest, NamedArchivesHoldTheirFoldersRelativeToThem) {
  WriteTree(source_, SampleFiles());
  // Each --archive is NAME=FOLDER, and members are named from that folder: art/logo.bin is
  // logo.bin in art.tar but keeps its full name in all.tar, which starts at the source root.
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
  // The map iterates in name order, so walking it backwards creates the files in reverse. This
  // source also lies under another path, which must not show either.
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    WriteFile(other.path() / Utf8Path(it->first), it->second);
  ASSERT_EQ(RunCli(PackArgs(other.path(), second)).exitCode, 0);
  // Neither target existed before, so both packs take sequence 1 and the catalogs can match. For
  // SIGN.json to match, its signatures must come out the same for the same input and key.
  for (const char* name : {"res.tar", "Manifest.xml", "SIGN.json", "Catalog.bin"})
    EXPECT_EQ(ReadFile(package_ / name), ReadFile(second / name)) << name;
}

// A catalog package by default; its sequence is the one given, or follows
// the catalog package it replaces.
TEST_F(PackCommandTest, CatalogSequenceFollowsThePackageItReplaces) {
  WriteTree(source_, SampleFiles());
  struct Case {
    const char* what;
    std::vector<std::string> before;  // Arguments of a pack before; none: no package.
    bool cut_catalog;                 // Then cut its catalog short.
    std::vector<std::string> args;    // Arguments of the pack tried.
    int exit_code;
    const char* said;   // In standard output on success, else standard error.
    const char* warns;  // In standard error ("" for anything).
  };
  const std::vector<std::string> none;
  // Without --sequence, the number of a replaced catalog goes up by one, 7 to 8, and a package
  // without a catalog before it gets 1. A given number wins even when lower, 3 over 7, with a
  // warning. A catalog that cannot be read stops the pack unless a number is given. The largest
  // number is 2^64 - 1, so 18446744073709551616 is the first one too large.
  const Case cases[] = {
      {"nothing there", none, false, {}, 0, "(catalog, sequence 1)", ""},
      {"a sequence given", none, false, {"--sequence", "9"}, 0, "(catalog, sequence 9)", ""},
      {"over a catalog package", {"--sequence", "7"}, false, {"--force"}, 0,
       "(catalog, sequence 8)", ""},
      {"over it, a lower sequence given", {"--sequence", "7"}, false,
       {"--force", "--sequence", "3"}, 0, "(catalog, sequence 3)",
       "sequence 3 is not above 7, the sequence of the catalog it replaces"},
      {"over a first-format package", {"--no-catalog"}, false, {"--force"}, 0,
       "(catalog, sequence 1)", ""},
      {"the first format", none, false, {"--no-catalog"}, 0,
       "(SIGN.json alone, the first format)", ""},
      {"over a catalog that cannot be read", {"--sequence", "7"}, true, {"--force"}, 1,
       "Catalog.bin: cannot read its sequence", "give the sequence with --sequence N"},
      {"over it, a sequence given", {"--sequence", "7"}, true, {"--force", "--sequence", "8"},
       0, "(catalog, sequence 8)", ""},
      {"a sequence and no catalog", none, false, {"--sequence", "2", "--no-catalog"}, 2,
       "--no-catalog writes none", ""},
      {"a sequence past 2^64", none, false, {"--sequence", "18446744073709551616"}, 2,
       "expected a whole number from 0 to 18446744073709551615", ""},
      {"a negative sequence", none, false, {"--sequence=-1"}, 2, "expected a whole number",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(package_);
    if (!c.before.empty()) {
      ASSERT_EQ(Pack(c.before).exitCode, 0);
    }
    // Leaves the catalog in place but too short for its sequence to be read. resize_file throws if
    // the file is missing, so cut_catalog needs a case whose earlier pack writes a catalog.
    if (c.cut_catalog) fs::resize_file(package_ / "Catalog.bin", 20);
    const auto before = TreeSnapshot(dir_.path());
    const CliResult result = Pack(c.args);
    EXPECT_EQ(result.exitCode, c.exit_code) << result.err;
    const std::string& said = c.exit_code == 0 ? result.out : result.err;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // Searching for an empty string succeeds at position 0, so an empty warns accepts any output.
    EXPECT_NE(result.err.find(c.warns), std::string::npos) << result.err;
    if (c.exit_code == 0) {
      // Whether the file is expected comes from the case's own words: "(catalog, sequence 8)"
      // contains catalog, "(SIGN.json alone, the first format)" does not.
      EXPECT_EQ(fs::exists(package_ / "Catalog.bin"),
                std::string(c.said).find("catalog") != std::string::npos);
      const CliResult verified = RunCli({"verify", Arg(package_)});
      EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    } else {
      EXPECT_EQ(TreeSnapshot(dir_.path()), before);
    }
  }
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
  // 60 + 1 + 40 makes a member name of 101 bytes, one past the 100 of a tar header's name field.
  // The good file beside it does not help: one bad name refuses the whole package.
  const std::string long_name = std::string(60, 'd') + "/" + std::string(40, 'f');
  WriteFile(source_ / long_name, "too long by one");
  ExpectRefused(Pack(), std::string(40, 'f'));
}

TEST_F(PackCommandTest, RefusesAMemberOfTwoGigabytes) {
  WriteFile(source_ / "small.txt", "x");
  WriteFile(source_ / "huge.bin", "");
  // 2^31 is 2147483648, one byte past the largest member accepted. The 1 is widened before the
  // shift because the result does not fit a 32-bit int.
  fs::resize_file(source_ / "huge.bin", uintmax_t{1} << 31);  // Sparse.
  ExpectRefused(Pack(), "huge.bin");
}

TEST_F(PackCommandTest, RefusesAnArchiveOfFourGigabytes) {
  // Each file is at the member limit of 2147483647 bytes, so neither is refused by itself.
  // Together they hold 4294967294 bytes, 2 short of 2^32; padding each to whole 512-byte blocks
  // gives 2^32 exactly, before headers are counted. The message therefore names the archive and
  // not a file.
  const uintmax_t largest_member = (uintmax_t{1} << 31) - 1;
  for (const char* name : {"a.bin", "b.bin"}) {
    WriteFile(source_ / name, "");
    fs::resize_file(source_ / name, largest_member);
  }
  ExpectRefused(Pack(), "res.tar");
}

#if !defined(_WIN32)
TEST_F(PackCommandTest, RefusesNamesNotInUtf8AndNonRegularFiles) {
  // The byte FF occurs nowhere in valid UTF-8. The escape ends there because the n after it is not
  // a hex digit.
  WriteFile(source_ / "bad\xFFname.txt", "latin-1 name");
  ExpectRefused(Pack(), "bad\xFFname.txt");
  fs::remove(source_ / "bad\xFFname.txt");
  // The link's target does not exist, so the entry is no regular file whether or not links are
  // followed.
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
  // In order: a name that does not end in .tar, one archive named twice, a folder above the
  // source, a folder that is not there, a key starting with a digit, and a key that has its own
  // option. ExpectRefused wants exit code 1 for these, not the 2 of a usage error.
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
  // From here dir_ holds junk.pem beside src, so ExpectRefused no longer fits and the loop checks
  // the exit code and message itself.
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
  // An entry needs an equals sign. No key file is made under the name k, yet the result is 2 and
  // not the 1 of an unreadable key: the arguments are judged first.
  EXPECT_EQ(RunCli({"pack", Arg(source_), Arg(package_), "--entry", "nameless",
                    "--key", "k", "--uid", "u", "--name", "n", "--version", "v"})
                .exitCode, 2);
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

// A folder as an author has it: a source tree, a key, a file of their own,
// a package made from the tree whose SIGN.json also lists a subfolder's
// files (the key among them), and a package with a file added after.
class PackTargetTest : public ::testing::Test {
 protected:
  // The order of steps matters. Both packages are made first; pkg then gets its extra files and is
  // signed again so that SIGN.json lists them, while mixed gets its file without a new signing and
  // no longer counts as a package. The key's copy in pkg/data does not stop sign, which is given
  // keys/k.pem: what counts is where the given file lies, not its bytes.
  PackTargetTest() : in_dir_(dir_.path()) {
    WriteTree(dir_.Child("src"), SampleFiles());
    WriteFile(dir_.Child("keys/k.pem"), ReadFile(DevelopmentPrivateKeyPath()));
    WriteFile(dir_.Child("notes.txt"), "the author's own");
    for (const char* package : {"pkg", "mixed"})
      EXPECT_EQ(RunCli(Args("src", package)).exitCode, 0) << package;
    WriteFile(dir_.Child("pkg/data/more.txt"), "listed in a subfolder");
    WriteFile(dir_.Child("pkg/data/k.pem"),
              ReadFile(DevelopmentPrivateKeyPath()));
    EXPECT_EQ(RunCli({"sign", "pkg", "--key", "keys/k.pem"}).exitCode, 0);
    WriteFile(dir_.Child("mixed/later.txt"), "not in SIGN.json");
  }

  // `pack SOURCE TARGET` with the key of keys/, from the current folder.
  static std::vector<std::string> Args(const std::string& source,
                                       const std::string& target,
                                       std::vector<std::string> extra = {},
                                       const std::string& key = "keys/k.pem") {
    std::vector<std::string> args = {"pack",
                                     source,
                                     target,
                                     "--key",
                                     key,
                                     "--uid",
                                     "com.example.demo",
                                     "--name",
                                     "Demo",
                                     "--version",
                                     "1.2.3"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  ScopedTempDir dir_;
  // Declared after dir_, so it is built once the folder exists and destroyed before the folder is.
  // The relative paths of these tests resolve from it.
  ScopedCurrentPath in_dir_;
};

// Every refusal leaves every file where it was, byte for byte.
TEST_F(PackTargetTest, RefusesTargetsThatWouldTakeWhatIsNotThePackages) {
  struct Case {
    const char* what;
    const char* cwd;  // Relative to the test's folder.
    std::vector<std::string> args;
    int exit_code;
    const char* words;
  };
  const std::vector<std::string> force = {"--force"};
  // With --force, a target that must not be replaced gives 2; the folder mixed shows the
  // difference, 2 with --force and 1 without it. Messages repeat paths as typed, though the
  // comparison resolves them: keys/../pkg/data/k.pem is found inside pkg.
  const Case cases[] = {
      {"the source", ".", Args("src", "src", force), 2,
       "src: is the source folder"},
      {"the source, through ..", ".", Args("src", "pkg/../src", force), 2,
       "is the source folder"},
      {"inside the source", ".", Args("src", "src/out"), 2,
       "src/out: lies inside the source folder src"},
      {"a package holding the source", ".", Args("pkg/data", "pkg", force), 2,
       "pkg: holds the source folder pkg/data"},
      {"a package holding the key", ".",
       Args("src", "pkg", force, "keys/../pkg/data/k.pem"), 2,
       "pkg: holds the key file keys/../pkg/data/k.pem"},
      {"the current folder", "pkg", Args("../src", ".", force, "../keys/k.pem"),
       2, ".: is the current folder"},
      {"above the current folder", "pkg/data",
       Args("../../src", "..", force, "../../keys/k.pem"), 2,
       "..: holds the current folder"},
      {"the folder of it all", ".", Args("src", Arg(dir_.path()), force), 2,
       "holds the source folder"},
      {"a folder of the author's", ".", Args("src", "keys", force), 2,
       "holds the key file"},
      {"the key inside the source", ".", Args("pkg/data", "out", {}, "pkg/data/k.pem"), 1,
       "k.pem: is the key given with --key, and would be published in the "
       "package; move it out of the source folder"},
      {"sign, the key inside the package", ".", {"sign", "pkg", "--key", "pkg/data/k.pem"}, 1,
       "k.pem: is the key given with --key, and would be published in the "
       "package; move it out of the package folder"},
      {"a package with a file added", ".", Args("src", "mixed", force), 2,
       "mixed: is not a package (it holds later.txt, which SIGN.json does not "
       "list), and --force replaces only a package or an empty folder"},
      {"a file", ".", Args("src", "notes.txt", force), 2,
       "notes.txt: is not a package (it is not a folder)"},
      {"a package, without --force", ".", Args("src", "pkg"), 1,
       "pkg: holds a package already (use --force to replace it)"},
      {"no package, without --force", ".", Args("src", "mixed"), 1,
       "mixed: cannot hold the package: it holds later.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = TreeSnapshot(dir_.path());
    CliResult result;
    {
      const ScopedCurrentPath in(dir_.Child(c.cwd));
      result = RunCli(c.args);
    }
    EXPECT_EQ(result.exitCode, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    EXPECT_EQ(TreeSnapshot(dir_.path()), before);
  }
}

#if !defined(_WIN32)
// Paths are compared as the system resolves them, links included.
TEST_F(PackTargetTest, RefusesTheSourceAndItsParentsThroughLinks) {
  fs::create_directory_symlink("src", dir_.Child("alias"));
  // A link's relative target counts from the folder the link is in, so alias is src, and here is
  // the test's own folder, the parent of src.
  fs::create_directory_symlink(".", dir_.Child("here"));
  const std::vector<std::string> force = {"--force"};
  for (const auto& args :
       {Args("src", "alias", force), Args("src", "alias/", force),
        Args("src", "here", force), Args("alias", "here/.", force)}) {
    SCOPED_TRACE(args[2]);
    const auto before = TreeSnapshot(dir_.path());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(TreeSnapshot(dir_.path()), before);
  }
}
#endif

// --force replaces a package with the new one: of the old, only the files
// its SIGN.json lists and its catalog go, and everything beside it stays.
TEST_F(PackTargetTest, ForceReplacesAPackageAndOnlyIt) {
  // Starts from the whole tree and drops what lies under pkg/, data/more.txt and data/k.pem
  // included, since the old SIGN.json lists them.
  auto expected = TreeSnapshot(dir_.path());
  // rfind limited to position 0 is a prefix test. erase returns the next iterator, which keeps the
  // loop valid after a removal.
  for (auto it = expected.begin(); it != expected.end();)
    it = it->first.rfind("pkg/", 0) == 0 ? expected.erase(it) : std::next(it);
  const CliResult result = RunCli(Args("src", "pkg", {"--force"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(result.err.empty()) << result.err;
  auto after = TreeSnapshot(dir_.path());
  // erase returns how many keys it removed, so each pass proves that the new file is there and
  // also takes it out; the rest must then equal expected.
  for (const char* name :
       {"pkg/Catalog.bin", "pkg/Manifest.xml", "pkg/SIGN.json", "pkg/res.tar"})
    EXPECT_EQ(after.erase(name), 1u) << name;
  EXPECT_EQ(after, expected);  // No temporary folder left, nothing else gone.
  ExpectLoadsWithMembers(dir_.Child("pkg"), SampleFiles());
}

// An empty folder takes a package with or without --force.
TEST_F(PackTargetTest, EmptyFolderTakesThePackage) {
  for (const bool force : {false, true}) {
    // The first run leaves a package here; without this the second would replace a package instead
    // of filling an empty folder.
    fs::remove_all(dir_.Child("empty"));
    fs::create_directories(dir_.Child("empty"));
    const CliResult result =
        RunCli(Args("src", "empty",
                    force ? std::vector<std::string>{"--force"}
                          : std::vector<std::string>{}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectLoadsWithMembers(dir_.Child("empty"), SampleFiles());
  }
}

// What a stopped pack left beside the target is named, and kept.
TEST_F(PackTargetTest, LeftoversOfAStoppedPackAreNamedAndKept) {
  WriteFile(dir_.Child(".pkg.old-0badc0de/SIGN.json"), "{}");
  const CliResult result = RunCli(Args("src", "pkg", {"--force"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(
      result.err.find(".pkg.old-0badc0de is left from a pack that was stopped"),
      std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir_.Child(".pkg.old-0badc0de/SIGN.json")), "{}");
}

// A pack that fails while it writes leaves the package it was to replace
// whole, and nothing of its own.
TEST_F(PackTargetTest, FailedPackLeavesTheOldPackageWhole) {
  const auto before = TreeSnapshot(dir_.path());
  CliResult result;
  {
    // The guard covers the run alone: one snapshot is taken before it and the other after it has
    // gone, so readme.txt can be read for both.
    const UnreadableFile locked(dir_.Child("src/readme.txt"));
    result = RunCli(Args("src", "pkg", {"--force"}));
  }
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("readme.txt"), std::string::npos) << result.err;
  // The message must carry the system's own text for the error the guard provokes, not just the
  // file's name.
  EXPECT_NE(
      result.err.find(base::Status::OsErrorText(UnreadableFile::os_error())),
      std::string::npos)
      << result.err;
  EXPECT_EQ(TreeSnapshot(dir_.path()), before);
}

}  // namespace
}  // namespace tolvane::test
