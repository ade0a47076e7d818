// Loading a package end to end, through the library's one export, from
// package folders written at test time and signed with the development key.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/utf_string_conversions.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "tolvane/get_tolvane_mgr.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::MakeTar;
using test::TestPackage;
using test::Wide;

// Every test asks the manager for this one name. The package has to be released between tests, or
// the archives and identity left by one would still be there in the next.
constexpr char kPackageName[] = "package-load-test";

std::string Manifest() {
  return test::MakeManifest("42", "Demo", "1.0", {{"extra", "value"}});
}

std::string TarHolding(const std::string& member) {
  return MakeTar({{member, "bytes of " + member}});
}

// An archive whose first header no longer matches its checksum.
std::string CorruptTar() {
  std::string tar = MakeTar({{"bad.txt", "x"}});
  // Flipping the lowest bit moves the byte by one. In a plain tar header the name comes first, so
  // 'b' (0x62) becomes 'c' (0x63) and the header's bytes no longer add up to the checksum stored
  // in it.
  tar[0] = static_cast<char>(tar[0] ^ 1);
  return tar;
}

std::string Utf8(const fs::path& path) {
  return base::SysWideToUTF8(test::ToWide(path));
}

class PackageLoadTest : public ::testing::Test {
 protected:
  PackageLoadTest() : package_(GetTolvaneMgr()->GetPackage(kPackageName)) {}
  ~PackageLoadTest() override { GetTolvaneMgr()->ReleasePackage(kPackageName); }

  // The root stays set on the package, so a later plain Load() reads the same folder again.
  OpResult LoadFrom(const fs::path& root) {
    package_->SetRootPath(test::ToWide(root));
    return Load();
  }

  // Loads and returns the one report.
  OpResult Load() {
    // The callback writes to these two locals through bare pointers, so the report has to arrive
    // before package_->Load returns. Counting the calls catches a report that is missing as well
    // as one made twice.
    int calls = 0;
    OpResult report;
    package_->Load(base::BindRepeating(
        [](int* count, OpResult* out, OpResult result) {
          ++*count;
          *out = std::move(result);
        },
        &calls, &report));
    EXPECT_EQ(calls, 1);
    return report;
  }

  bool Serves(const std::string& member) {
    return package_->HasFile(Wide(member));
  }

  test::ScopedTempDir temp_;
  // Borrowed from the manager. After ReleasePackage the pointer must be fetched again before it is
  // used.
  ITolvane* package_;
};

// Where Load is pointed: the package folder (with "SIGN.json" written for
// what the case listed, unless it made one itself), the folder as the case
// left it, an empty path, or a file.
enum class Root { kPackage, kAsBuilt, kEmpty, kFile };

// One row of the table below: what to build, then what Load must report and leave behind. The
// trailing fields have defaults, so a row that ends after its message expects checks on, an empty
// uid and no statement about members. As build is a plain function pointer, the lambdas cannot
// capture anything.
struct LoadCase {
  const char* what;
  void (*build)(TestPackage& package);
  int32_t code;
  const char* message;
  std::vector<std::string> served = {};
  std::vector<std::string> not_served = {};
  bool verify = true;
  const char* uid = "";
  Root root = Root::kPackage;
};

void Nothing(TestPackage&) {}

// The walk takes the listed names in byte order, not in the order a case adds them, and digits
// sort before capitals and capitals before small letters. That is what the odd names are for:
// "0a.tar", "1bad.tar", "Manifest.xml", "z.tar" are visited in just this order, so a row can place
// a failure before or after the manifest.
const LoadCase kLoadCases[] = {
    {"empty root path", Nothing, 5, "rootPath is not", {}, {}, true, "",
     Root::kEmpty},
    {"root is a file", Nothing, 5, "get SIGN.json file fail", {}, {}, true, "",
     Root::kFile},
    {"no SIGN.json",
     [](TestPackage& p) { p.AddUnlisted("a.tar", TarHolding("a.txt")); }, 5,
     "get SIGN.json file fail", {}, {"a.txt"}, true, "", Root::kAsBuilt},
    {"SIGN.json cannot be read",
     [](TestPackage& p) { fs::create_directories(p.directory() / "SIGN.json"); },
     5, "get SIGN.json context fail"},
    {"empty object loads nothing",
     [](TestPackage& p) {
       // Writing "SIGN.json" here keeps the test from making a list of its own. Both files are on
       // disk, but with no name listed the load succeeds without serving the archive or taking the
       // uid from the manifest.
       p.AddUnlisted("a.tar", TarHolding("a.txt"))
           .AddUnlisted("Manifest.xml", Manifest())
           .AddUnlisted("SIGN.json", "{}");
     },
     0, "", {}, {"a.txt"}},
    {"SIGN.json does not parse",
     [](TestPackage& p) {
       p.AddUnlisted("a.tar", TarHolding("a.txt"))
           .AddUnlisted("SIGN.json", "{\"a.tar\": ");
     },
     5, "parse SIGN.json fail", {}, {"a.txt"}},
    {"SIGN.json holds an array",
     [](TestPackage& p) {
       p.AddUnlisted("a.tar", TarHolding("a.txt"))
           .AddUnlisted("SIGN.json", "[\"a.tar\"]");
     },
     5, "parse SIGN.json fail", {}, {"a.txt"}},
    {"all present and valid",
     [](TestPackage& p) {
       p.Add("Manifest.xml", Manifest()).Add("a.tar", TarHolding("a.txt"));
     },
     0, "", {"a.txt"}, {}, true, "42"},
    {"a missing file: the walk goes on",
     [](TestPackage& p) {
       // '0' sorts first, so the file is found missing before anything is loaded. The failure is
       // only remembered: the manifest and the archive still take effect, though the load ends
       // with code 5.
       p.List("0gone.bin", test::SignBase64("x"))
           .Add("Manifest.xml", Manifest())
           .Add("a.tar", TarHolding("a.txt"));
     },
     5, "get tarfile fail0gone.bin", {"a.txt"}, {}, true, "42"},
    {"two missing files: the later one is named",
     [](TestPackage& p) {
       // Added in reverse on purpose. The walk meets "a.bin" first and "b.bin" second, and the
       // later failure replaces the message of the earlier one. The signatures play no part, as
       // there are no files to check.
       p.List("b.bin", "x").List("a.bin", "x").Add("c.tar", TarHolding("c.txt"));
     },
     5, "get tarfile failb.bin", {"c.txt"}},
    {"a missing file, then a bad signature",
     [](TestPackage& p) {
       // Unlike a missing file, a bad signature ends the walk. Its message replaces the one
       // remembered for "a.bin", and "c.tar" is not served.
       p.List("a.bin", "x")
           .AddUnlisted("b.bin", "data")
           .List("b.bin", test::SignBase64("other data"))
           .Add("c.tar", TarHolding("c.txt"));
     },
     5, "RSASignVerify failb.bin", {}, {"c.txt"}},
    {"a failed loader stops the load before the manifest",
     [](TestPackage& p) {
       // "1bad.tar" is signed correctly and so passes its check; it is the loader that rejects it.
       // The empty uid expected by default shows that the manifest, next in order, was not
       // reached.
       p.Add("0a.tar", TarHolding("early.txt"))
           .Add("1bad.tar", CorruptTar())
           .Add("Manifest.xml", Manifest())
           .Add("z.tar", TarHolding("late.txt"));
     },
     5, "initloader tar fail1bad.tar", {"early.txt"}, {"bad.txt", "late.txt"}},
    {"manifest not listed is never read",
     [](TestPackage& p) {
       p.AddUnlisted("Manifest.xml", Manifest())
           .Add("a.tar", TarHolding("a.txt"));
     },
     0, "", {"a.txt"}},
    {"manifest in other letter case is only checked",
     [](TestPackage& p) { p.Add("manifest.xml", Manifest()); }, 0, ""},
    {"archives are the names holding .tar, case and all",
     [](TestPackage& p) {
       // The match is on ".tar" in small letters anywhere in the name, so "a.tar.bak" and
       // "x.tarball" are loaded as archives, while "A.TAR" is only checked like a plain file.
       p.Add("A.TAR", TarHolding("upper.txt"))
           .Add("a.tar.bak", TarHolding("bak.txt"))
           .Add("x.tarball", TarHolding("ball.txt"));
     },
     0, "", {"bak.txt", "ball.txt"}, {"upper.txt"}},
    {"an archive in a subfolder",
     [](TestPackage& p) { p.Add("res/a.tar", TarHolding("a.txt")); }, 0, "",
     {"a.txt"}},
    {"a wrong signature",
     [](TestPackage& p) {
       p.Add("0a.tar", TarHolding("early.txt"))
           .AddUnlisted("b.tar", TarHolding("b.txt"))
           .List("b.tar", test::SignBase64("something else"));
     },
     5, "RSASignVerify failb.tar", {"early.txt"}, {"b.txt"}},
    {"a listed file that cannot be read",
     [](TestPackage& p) {
       // A folder exists, so it does not count as missing, but it yields no bytes to check. That
       // is reported like a wrong signature and ends the walk before "z.tar".
       fs::create_directories(p.directory() / "dir.bin");
       p.List("dir.bin", test::SignBase64("x"))
           .Add("z.tar", TarHolding("late.txt"));
     },
     5, "RSASignVerify faildir.bin", {}, {"late.txt"}},
    {"an empty file fails its check",
     [](TestPackage& p) { p.Add("empty.bin", ""); }, 5,
     "RSASignVerify failempty.bin"},
    {"a one-byte file",
     [](TestPackage& p) {
       p.Add("one.bin", "x").Add("z.tar", TarHolding("late.txt"));
     },
     0, "", {"late.txt"}},
    {"checks off: empty and wrong signatures load",
     [](TestPackage& p) {
       // None of the three signatures would pass: one is empty, one belongs to other data, one is
       // not base64. With checks off they make no difference, and the manifest is still read for
       // its uid.
       p.AddUnlisted("a.tar", TarHolding("a.txt"))
           .List("a.tar", "")
           .AddUnlisted("b.tar", TarHolding("b.txt"))
           .List("b.tar", test::SignBase64("something else"))
           .AddUnlisted("Manifest.xml", Manifest())
           .List("Manifest.xml", "not base64 at all");
     },
     0, "", {"a.txt", "b.txt"}, {}, false, "42"},
    {"checks off: a missing archive is reported and the walk goes on",
     [](TestPackage& p) {
       p.List("0gone.tar", "").Add("z.tar", TarHolding("late.txt"));
     },
     5, "get tarfile fail0gone.tar", {"late.txt"}, {}, false},
    {"checks off: a missing file of another kind is reported",
     [](TestPackage& p) {
       // A plain file has nothing to load, yet with checks off its presence is still looked up,
       // and its absence still turns the result into code 5.
       p.List("gone.bin", "").Add("z.tar", TarHolding("late.txt"));
     },
     5, "get tarfile failgone.bin", {"late.txt"}, {}, false},
    {"checks off: a missing manifest is reported",
     [](TestPackage& p) {
       p.List("Manifest.xml", "").Add("z.tar", TarHolding("late.txt"));
     },
     5, "get tarfile failManifest.xml", {"late.txt"}, {}, false},
    {"checks off: a listed folder only has to exist",
     [](TestPackage& p) {
       // The counterpart of the checked "dir.bin" row: without a check nothing needs the folder's
       // bytes, so being there is enough and the load succeeds.
       fs::create_directories(p.directory() / "dir.bin");
       p.List("dir.bin", "").Add("z.tar", TarHolding("late.txt"));
     },
     0, "", {"late.txt"}, {}, false},
};

TEST_F(PackageLoadTest, ReportsEachOutcome) {
  int index = 0;
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "case" + std::to_string(index++);
    TestPackage package(temp_.Child(folder));
    c.build(package);
    // A case that made its own "SIGN.json" keeps it. The folder of that name in the unreadable
    // case counts as existing too, so no list is written over it.
    if (c.root == Root::kPackage && !fs::exists(package.directory() / "SIGN.json"))
      package.WriteSignList();
    fs::path root = package.directory();
    if (c.root == Root::kEmpty) root.clear();
    if (c.root == Root::kFile) {
      // A plain file passes as an existing root, so the failure comes one step later, when
      // "SIGN.json" is looked for beneath it, and not as "rootPath is not".
      root = temp_.Child(folder + ".file");
      test::WriteFile(root, "not a folder");
    }

    package_->SetVerifySign(c.verify);
    const OpResult result = LoadFrom(root);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.detail, 0);
    EXPECT_EQ(result.message, c.message);
    for (const std::string& member : c.served)
      EXPECT_TRUE(Serves(member)) << member;
    for (const std::string& member : c.not_served)
      EXPECT_FALSE(Serves(member)) << member;
    EXPECT_EQ(package_->GetUid(), c.uid);

    // A fresh package object for the next case.
    GetTolvaneMgr()->ReleasePackage(kPackageName);
    // Loaders add up over the loads of one package, and several cases use the same member names.
    // Without a new object an "a.txt" served earlier would break the later rows that expect it
    // absent.
    package_ = GetTolvaneMgr()->GetPackage(kPackageName);
  }
}

TEST_F(PackageLoadTest, MissingRootNamesThePath) {
  TestPackage package(temp_.Child("pkg"));
  package.Add("a.tar", TarHolding("a.txt")).WriteSignList();
  // The OS would take this path to end at the NUL, at a package that is
  // there; it names no folder all the same.
  base::WideString cut = test::ToWide(package.directory());
  // The string now runs on past the NUL to "junk". Read as a C string it would end at the valid
  // package built above, and "a.txt" would be served.
  cut.push_back(base::WideChar());
  cut += BASE_WIDE("junk");
  const base::WideString roots[] = {
      test::ToWide(temp_.Child("nowhere-\xC3\xA9")), cut};
  for (const base::WideString& root : roots) {
    package_->SetRootPath(root);
    const OpResult result = Load();
    EXPECT_EQ(result.code, 5);
    // The message must carry the whole path, for the second root including the NUL and what
    // follows it, since std::string compares by length and not up to a NUL.
    EXPECT_EQ(result.message, "rootPath is not" + base::SysWideToUTF8(root));
    EXPECT_FALSE(Serves("a.txt"));
  }
}

TEST_F(PackageLoadTest, NullCallbackDropsOnlyTheReport) {
  // An empty root makes the load fail, so this covers a dropped failure report; the load further
  // down covers a dropped success.
  package_->SetRootPath(base::WideString());
  package_->Load(ResultCallback());  // Nothing to report to; nothing happens.

  TestPackage package(temp_.Child("pkg"));
  package.Add("a.tar", TarHolding("a.txt")).WriteSignList();
  package_->SetRootPath(test::ToWide(package.directory()));
  package_->Load(ResultCallback());
  EXPECT_TRUE(Serves("a.txt"));
}

TEST_F(PackageLoadTest, LoadedPackageServesIdentityManifestAndMembers) {
  TestPackage package(temp_.Child("pkg"));
  package.Add("Manifest.xml", Manifest())
      .Add("a.tar", MakeTar({{"dir/a.bin", std::string("a\0b\xFF", 4)}}))
      .WriteSignList();
  const OpResult result = LoadFrom(package.directory());
  ASSERT_EQ(result.code, 0) << result.message;
  EXPECT_TRUE(result.message.empty());

  EXPECT_EQ(package_->GetUid(), "42");
  EXPECT_EQ(package_->GetName(), "Demo");
  EXPECT_EQ(package_->GetVersion(), "1.0");
  std::string value = "old";
  package_->GetManifestValue("extra", value);
  EXPECT_EQ(value, "value");
  // A name the manifest lacks leaves the output as it was, so the value from the call before is
  // still there.
  package_->GetManifestValue("absent", value);
  EXPECT_EQ(value, "value");

  std::string bytes = "previous";
  const OpResult read = package_->SyncGetContext(Wide("dir/a.bin"), bytes);
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(bytes, std::string("a\0b\xFF", 4));
  // Members are known by their full path in the archive; the last part of "dir/a.bin" alone does
  // not find it.
  EXPECT_FALSE(Serves("a.bin"));
}

// The manifest table holds every entry, the identity's three included; of
// entries with equal names the last one wins, in the table and the identity.
TEST_F(PackageLoadTest, ManifestTableHoldsEveryEntryAndTheLastOfEqualNames) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::pair<std::string, std::string>> values;
    const char* uid;
    const char* name;
    const char* version;
  };
  const Case kCases[] = {
      {"one entry each", Manifest(),
       {{"uid", "42"}, {"name", "Demo"}, {"version", "1.0"}, {"extra", "value"}},
       "42", "Demo", "1.0"},
      {"later entries of equal names",
       test::MakeManifest("41", "First", "0.9",
                          {{"extra", "one"},
                           {"uid", "42"},
                           {"name", "Demo"},
                           {"version", "1.0"},
                           {"extra", "two"}}),
       {{"uid", "42"}, {"name", "Demo"}, {"version", "1.0"}, {"extra", "two"}},
       "42", "Demo", "1.0"},
      {"an empty last entry",
       test::MakeManifest("41", "First", "0.9",
                          {{"uid", ""}, {"extra", "one"}, {"extra", ""}}),
       {{"uid", ""}, {"name", "First"}, {"version", "0.9"}, {"extra", ""}},
       "", "First", "0.9"},
  };
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestPackage package(temp_.Child("pkg" + std::to_string(index++)));
    package.Add("Manifest.xml", c.manifest).WriteSignList();
    ASSERT_EQ(LoadFrom(package.directory()).code, 0);
    EXPECT_EQ(package_->GetUid(), c.uid);
    EXPECT_EQ(package_->GetName(), c.name);
    EXPECT_EQ(package_->GetVersion(), c.version);
    for (const auto& [key, expected] : c.values) {
      // GetManifestValue leaves its output alone for an absent name, so this marker tells a
      // missing entry from one that is present but empty, as "uid" is in the last case.
      std::string value = "<absent>";
      package_->GetManifestValue(key, value);
      EXPECT_EQ(value, expected) << key;
    }
    GetTolvaneMgr()->ReleasePackage(kPackageName);
    package_ = GetTolvaneMgr()->GetPackage(kPackageName);
  }
}

// The identity is what an earlier manifest left; the archive before the
// manifest stays, the one after it is never opened.
TEST_F(PackageLoadTest, ManifestThatDoesNotParseEndsTheLoad) {
  // Loaded first to give the package an identity. The broken manifest below has a complete uid of
  // 7 ahead of the place where it breaks off, so finding 42 afterwards shows that nothing was
  // taken from it halfway.
  TestPackage good(temp_.Child("good"));
  good.Add("Manifest.xml", Manifest()).WriteSignList();
  ASSERT_EQ(LoadFrom(good.directory()).code, 0);

  TestPackage bad(temp_.Child("bad"));
  bad.Add("0a.tar", TarHolding("early.txt"))
      .Add("Manifest.xml", "<manifest><uid>7</uid><name>Broken")
      .Add("z.tar", TarHolding("late.txt"))
      .WriteSignList();
  const OpResult result = LoadFrom(bad.directory());
  const std::string prefix = "parse Manifest.xml fail: ";
  EXPECT_EQ(result.code, 5);
  // Only the prefix is pinned. The text behind it comes from the parser, so the test asks merely
  // that there is some.
  EXPECT_EQ(result.message.compare(0, prefix.size(), prefix), 0)
      << result.message;
  EXPECT_GT(result.message.size(), prefix.size()) << "no parser message";
  EXPECT_TRUE(Serves("early.txt"));
  EXPECT_FALSE(Serves("late.txt"));
  EXPECT_EQ(package_->GetUid(), "42");
  EXPECT_EQ(package_->GetName(), "Demo");
  EXPECT_EQ(package_->GetVersion(), "1.0");
}

// A second Load appends its own loaders behind the first ones: the first
// archive keeps serving the name both hold, the second serves the rest.
TEST_F(PackageLoadTest, LoadTwiceAppendsASecondSetOfLoaders) {
  TestPackage first(temp_.Child("first"));
  first.Add("a.tar", MakeTar({{"x", "first"}})).WriteSignList();
  TestPackage second(temp_.Child("second"));
  second.Add("a.tar", MakeTar({{"x", "second"}, {"y", "only second"}}))
      .WriteSignList();

  ASSERT_EQ(LoadFrom(first.directory()).code, 0);
  ASSERT_EQ(LoadFrom(second.directory()).code, 0);
  std::string bytes;
  EXPECT_EQ(package_->SyncGetContext(Wide("x"), bytes).code, 0);
  EXPECT_EQ(bytes, "first");
  EXPECT_EQ(package_->SyncGetContext(Wide("y"), bytes).code, 0);
  EXPECT_EQ(bytes, "only second");

  // Unload drops the loaders of both loads at once but keeps the root path, which is why the plain
  // Load() below finds the second folder.
  package_->Unload(ResultCallback());
  EXPECT_FALSE(Serves("x"));
  EXPECT_FALSE(Serves("y"));
  ASSERT_EQ(Load().code, 0);  // Loads the second folder again.
  EXPECT_TRUE(Serves("y"));
}

// A valid, correctly signed archive waits outside the package: a listed name
// that reaches it must be reported missing and never opened.
TEST_F(PackageLoadTest, NamesThatLeaveThePackageAreNeverOpened) {
  // The list carries the right signature for these bytes, so a name that did reach the file would
  // pass its check and serve "escaped.txt". The name alone has to stop it.
  const std::string outside = TarHolding("escaped.txt");
  const fs::path outside_path = temp_.Child("outside.tar");
  test::WriteFile(outside_path, outside);

  std::vector<std::string> names = {"../outside.tar", Utf8(outside_path),
                                    "a/../../outside.tar"};
#if defined(_WIN32)
  // Further spellings Windows would resolve: backslashes, a path relative to a drive, device
  // names, a stream of a file, and names whose trailing dots or spaces the system strips.
  const std::vector<std::string> windows_names = {
      "..\\outside.tar", "a\\..\\..\\outside.tar", "a/..\\../outside.tar",
      Utf8(outside_path).substr(0, 2) + "outside.tar",  // "C:outside.tar"
      "CON", "NUL.tar", "a.tar:stream", "name. ", "name.tar "};
  names.insert(names.end(), windows_names.begin(), windows_names.end());
#endif
  int index = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TestPackage package(temp_.Child("pkg" + std::to_string(index++)));
    // Makes "a" a real folder, so that "a/../../outside.tar" truly leads to the outside archive on
    // the file system.
    fs::create_directories(package.directory() / "a");
    package.List(name, test::SignBase64(outside))
        .Add("z.tar", TarHolding("inside.txt"))
        .WriteSignList();

    const OpResult result = LoadFrom(package.directory());
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "get tarfile fail" + name);
    EXPECT_FALSE(Serves("escaped.txt"));
    EXPECT_TRUE(Serves("inside.txt"));  // The walk went on.
    // Drops the loader of "z.tar", so that "inside.txt" in the next round can only come from that
    // round's own walk.
    package_->Unload(ResultCallback());
  }
}

// Files are hashed piece by piece as they are read: sizes around and beyond
// any likely block still check whole, and a change to the last byte is seen.
TEST_F(PackageLoadTest, LargeFilesAreCheckedToTheirLastByte) {
  constexpr std::size_t kMiB = 1 << 20;
  // One byte below, at and above 1 MiB (1048575, 1048576, 1048577), and 3145735, which is not a
  // whole number of MiB and leaves a tail of 7 bytes.
  const std::size_t kSizes[] = {kMiB - 1, kMiB, kMiB + 1, 3 * kMiB + 7};
  int index = 0;
  for (const std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    // Neighbouring bytes differ: the values run 0, 1, 2 and so on, and now and then skip one, as
    // from 42 at i = 42 to 44 at i = 43.
    for (std::size_t i = 0; i < size; ++i)
      content[i] = static_cast<char>((i * 131) >> 7);
    TestPackage package(temp_.Child("pkg" + std::to_string(index++)));
    package.Add("big.bin", content).WriteSignList();
    EXPECT_EQ(LoadFrom(package.directory()).code, 0);

    // One flipped bit in the last byte, with the size unchanged. The file is written directly, so
    // "SIGN.json" still holds the signature of the old content and the second load must fail.
    content.back() = static_cast<char>(content.back() ^ 1);
    test::WriteFile(package.directory() / "big.bin", content);
    const OpResult result = Load();
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, "RSASignVerify failbig.bin");
  }
}

#if !defined(_WIN32)
TEST_F(PackageLoadTest, FileWithoutReadPermissionFailsItsCheck) {
  // Permission bits do not stop root from reading, so the load would succeed there and the
  // expected failure could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TestPackage package(temp_.Child("pkg"));
  package.Add("locked.bin", "secret").WriteSignList();
  // The file still exists, so it is not reported as missing; being unable to read it counts as a
  // failed check.
  fs::permissions(package.directory() / "locked.bin", fs::perms::none);
  const OpResult result = LoadFrom(package.directory());
  EXPECT_EQ(result.code, 5);
  EXPECT_EQ(result.message, "RSASignVerify faillocked.bin");
}
#endif

}  // namespace
}  // namespace tolvane
