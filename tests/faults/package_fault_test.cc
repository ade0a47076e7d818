// Faults in a package's files: removed, cut short, replaced or of the wrong
// kind, before a load and after it; and package sizes far beyond the usual.
// Whatever happens, loading must return promptly with a report, intact
// members must keep reading, and cut-short members must fail cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "authoring/tar_writer.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "base/ui_message_loop.h"
#include "biz/tolvane.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Members = std::vector<std::pair<std::string, std::string>>;

// Far longer than any load or read here takes, even under sanitizers; a
// blocked call is a fault, reported rather than waited for.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr std::size_t kBlock = 512;
constexpr char kDataOutputIsNull[] = "dataoutput is null";

// The archive's members: sizes chosen so that cuts fall inside data,
// between members and on a member's last byte.
const Members& ArchiveMembers() {
  static const Members members = {{"first", std::string(600, 'f')},
                                  {"second", std::string(100, 's')},
                                  {"last", std::string(2000, 'l')}};
  return members;
}

std::size_t Padded(std::size_t size) { return (size + kBlock - 1) / kBlock * kBlock; }

// Where each member's data ends in an archive that TarWriter wrote.
std::vector<std::size_t> DataEnds(const Members& members) {
  std::vector<std::size_t> ends;
  std::size_t offset = 0;
  for (const auto& member : members) {
    offset += kBlock;
    ends.push_back(offset + member.second.size());
    offset += Padded(member.second.size());
  }
  return ends;
}

// Loads `package`; aborts, naming `what`, if Load does not return.
OpResult LoadOrAbort(Tolvane& package, const char* what) {
  std::packaged_task<OpResult()> load([&package] {
    OpResult outcome;
    outcome.code = -1;
    package.Load(base::BindRepeating(
        [&outcome](OpResult result) { outcome = std::move(result); }));
    return outcome;
  });
  std::future<OpResult> done = load.get_future();
  std::thread loader(std::move(load));
  if (done.wait_for(kDeadline) != std::future_status::ready) {
    std::fprintf(stderr, "package_fault_test: Load blocked on %s\n", what);
    std::abort();
  }
  loader.join();
  return done.get();
}

class PackageFaultTest : public ::testing::Test {
 protected:
  // Writes a signed package: a manifest and "a.tar" with `members`.
  void WritePackage(const Members& members = ArchiveMembers()) {
    test::TestPackage(dir_.path())
        .Add("Manifest.xml", test::MakeManifest("uid-1", "faults", "1.0"))
        .Add("a.tar", test::MakeTar(members))
        .WriteSignList();
  }

  fs::path Path(const std::string& name) const { return dir_.Child(name); }

  // Loads with the check on or off.
  OpResult Load(bool verify = true) {
    package_.SetVerifySign(verify);
    package_.SetRootPath(test::ToWide(dir_.path()));
    return LoadOrAbort(package_, "the test package");
  }

  OpResult ReadSync(const std::string& name, std::string* bytes) {
    return package_.SyncGetContext(test::Wide(name), *bytes);
  }

  // Fetches asynchronously and runs the UI loop until the reply has come.
  std::pair<OpResult, std::string> ReadAsync(const std::string& name) {
    bool replied = false;
    std::pair<OpResult, std::string> reply;
    package_.AsyncGetContext(
        test::Wide(name),
        base::BindRepeating([&](OpResult result, const std::string& bytes) {
          replied = true;
          reply = {std::move(result), bytes};
          base::GetUIMessageLoop()->Quit();
        }));
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!replied && std::chrono::steady_clock::now() < deadline)
      base::GetUIMessageLoop()->RunFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(replied) << "no reply for " << name;
    return reply;
  }

  // Every member reads, both ways, with its own bytes.
  void ExpectServed(const Members& members) {
    for (const auto& [name, content] : members) {
      std::string bytes;
      EXPECT_EQ(ReadSync(name, &bytes).code, kResultOk) << name;
      EXPECT_EQ(bytes, content) << name;
      const auto reply = ReadAsync(name);
      EXPECT_EQ(reply.first.code, kResultOk) << name;
      EXPECT_EQ(reply.second, content) << name;
    }
  }

  // The member is indexed but its bytes cannot be had: both reads fail with
  // the loader's report and hand out nothing.
  void ExpectCutShort(const std::string& name) {
    std::string bytes = "untouched";
    const OpResult result = ReadSync(name, &bytes);
    EXPECT_EQ(result.code, kResultLoaderFailure) << name;
    EXPECT_EQ(result.message, kDataOutputIsNull) << name;
    EXPECT_EQ(bytes, "untouched") << name;
    const auto reply = ReadAsync(name);
    EXPECT_EQ(reply.first.code, kResultLoaderFailure) << name;
    EXPECT_EQ(reply.first.message, kDataOutputIsNull) << name;
    EXPECT_EQ(reply.second, "") << name;
  }

  test::ScopedTempDir dir_;
  Tolvane package_;
};

#if !defined(_WIN32)
// POSIX has no mandatory lock: a writer can still change a loaded archive in
// place, and reads must then fail cleanly or read at the indexed places. On
// Windows no writer can open a loaded archive at all (checked_bytes_test).
TEST_F(PackageFaultTest, ArchiveCutShortAfterLoadFailsOnlyTheMembersCut) {
  const Members& members = ArchiveMembers();
  const std::vector<std::size_t> ends = DataEnds(members);
  // Cuts: everything, inside the first header, and for each member just
  // behind its last data byte and one byte short of that.
  std::vector<std::size_t> cuts = {0, 100};
  for (std::size_t end : ends) {
    cuts.push_back(end - 1);
    cuts.push_back(end);
  }
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WritePackage();
    ASSERT_EQ(Load().code, kResultOk);
    fs::resize_file(Path("a.tar"), cut);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (ends[i] <= cut) ExpectServed({members[i]});
      else ExpectCutShort(members[i].first);
    }
    package_.Unload(ResultCallback());
  }
}

TEST_F(PackageFaultTest, ArchiveRewrittenInPlaceAfterLoadIsReadAtItsIndexedPlaces) {
  WritePackage();
  ASSERT_EQ(Load().code, kResultOk);
  Members rewritten = ArchiveMembers();
  for (auto& member : rewritten) member.second.assign(member.second.size(), 'x');
  test::WriteFile(Path("a.tar"), test::MakeTar(rewritten));
  ExpectServed(rewritten);
}

// POSIX keeps a file that is open alive when its name goes away or is
// taken by another file.
TEST_F(PackageFaultTest, ArchiveReplacedAfterLoadKeepsServingTheFileOpened) {
  WritePackage();
  ASSERT_EQ(Load().code, kResultOk);
  test::WriteFile(Path("new.tar"), test::MakeTar({{"other", "bytes"}}));
  fs::rename(Path("new.tar"), Path("a.tar"));
  ExpectServed(ArchiveMembers());
  EXPECT_FALSE(package_.HasFile(test::Wide("other")));
}

TEST_F(PackageFaultTest, PackageDirectoryRemovedAfterLoadStillServesMembers) {
  WritePackage();
  ASSERT_EQ(Load().code, kResultOk);
  fs::remove_all(dir_.path());
  EXPECT_TRUE(package_.HasFile(test::Wide("last")));
  ExpectServed(ArchiveMembers());
  int reports = 0;
  package_.Unload(base::BindRepeating([&reports](OpResult result) {
    ++reports;
    EXPECT_EQ(result.code, kResultOk);
  }));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(package_.HasFile(test::Wide("last")));
}
#endif

// A fault that strikes a signed package before it is loaded.
struct BeforeLoadCase {
  const char* fault;
  std::function<void(const fs::path& directory)> apply;
  bool verify;
  int32_t code;
  std::string message;
  bool manifest_read;       // The identity was read.
  Members served;           // Members that then read whole.
  std::vector<std::string> cut_short;  // Indexed members that fail to read.
};

TEST_F(PackageFaultTest, FaultsBeforeLoadAreReportedAndSpareWhatIsIntact) {
  const Members& members = ArchiveMembers();
  const auto remove = [](const char* name) {
    return [name](const fs::path& directory) { fs::remove(directory / name); };
  };
  const auto cut_archive = [](const fs::path& directory) {
    fs::resize_file(directory / "a.tar", DataEnds(ArchiveMembers()).back() - 1);
  };
  const Members other = {{"other", "replacement"}};
  const auto replace_archive = [other](const fs::path& directory) {
    test::WriteFile(directory / "a.tar", test::MakeTar(other));
  };
  const std::vector<BeforeLoadCase> cases = {
      {"archive removed", remove("a.tar"), true, kResultPackageFailure,
       "get tarfile faila.tar", true, {}, {}},
      {"manifest removed", remove("Manifest.xml"), true, kResultPackageFailure,
       "get tarfile failManifest.xml", false, members, {}},
      {"signature list removed", remove("SIGN.json"), true,
       kResultPackageFailure, "get SIGN.json file fail", false, {}, {}},
      {"archive cut short, checked", cut_archive, true, kResultPackageFailure,
       "RSASignVerify faila.tar", true, {}, {}},
      {"archive cut short, unchecked", cut_archive, false, kResultOk, "", true,
       {members[0], members[1]}, {"last"}},
      {"archive replaced, checked", replace_archive, true,
       kResultPackageFailure, "RSASignVerify faila.tar", true, {}, {}},
      {"archive replaced, unchecked", replace_archive, false, kResultOk, "",
       true, other, {}},
  };
  for (const BeforeLoadCase& c : cases) {
    SCOPED_TRACE(c.fault);
    test::ScopedTempDir dir;
    test::TestPackage(dir.path())
        .Add("Manifest.xml", test::MakeManifest("uid-1", "faults", "1.0"))
        .Add("a.tar", test::MakeTar(members))
        .WriteSignList();
    c.apply(dir.path());
    Tolvane package;
    package.SetVerifySign(c.verify);
    package.SetRootPath(test::ToWide(dir.path()));
    OpResult outcome;
    package.Load(base::BindRepeating([&outcome](OpResult result) {
      outcome = std::move(result);
    }));
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(package.GetUid(), c.manifest_read ? "uid-1" : "");
    for (const auto& [name, content] : c.served) {
      std::string bytes;
      EXPECT_EQ(package.SyncGetContext(test::Wide(name), bytes).code, kResultOk);
      EXPECT_EQ(bytes, content) << name;
    }
    for (const std::string& name : c.cut_short) {
      std::string bytes;
      EXPECT_EQ(package.SyncGetContext(test::Wide(name), bytes).message,
                kDataOutputIsNull);
    }
    if (c.served.empty() && c.cut_short.empty()) {
      EXPECT_FALSE(package.HasFile(test::Wide(members[0].first)));
    }
  }
}

#if !defined(_WIN32)
TEST_F(PackageFaultTest, UnreadableArchiveFailsTheLoad) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  WritePackage();
  fs::permissions(Path("a.tar"), fs::perms::none);
  EXPECT_EQ(Load(true).message, "RSASignVerify faila.tar");
  EXPECT_EQ(Load(false).message, "initloader tar faila.tar");
}
#endif

// A listed name that exists but is not a regular file.
struct WrongKindCase {
  const char* kind;
  std::function<void(const fs::path& path)> make;
};

std::vector<WrongKindCase> WrongKindCases() {
  std::vector<WrongKindCase> cases = {
      {"directory", [](const fs::path& path) { fs::create_directories(path); }},
  };
#if !defined(_WIN32)
  // Opening a pipe for reading would wait for a writer; reading /dev/zero
  // whole would never end.
  cases.push_back({"pipe", [](const fs::path& path) {
                     ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                   }});
  cases.push_back({"link to /dev/zero", [](const fs::path& path) {
                     fs::create_symlink("/dev/zero", path);
                   }});
#endif
  return cases;
}

TEST_F(PackageFaultTest, ListedNameOfAnotherKindFailsPromptly) {
  for (const WrongKindCase& c : WrongKindCases()) {
    SCOPED_TRACE(c.kind);
    for (bool verify : {true, false}) {
      test::ScopedTempDir dir;
      c.make(dir.Child("sub.tar"));
      test::WriteFile(dir.Child("SIGN.json"),
                      test::MakeSignJson({{"sub.tar", test::SignBase64("x")}}));
      Tolvane package;
      package.SetVerifySign(verify);
      package.SetRootPath(test::ToWide(dir.path()));
      const OpResult outcome = LoadOrAbort(package, c.kind);
      EXPECT_EQ(outcome.code, kResultPackageFailure);
      EXPECT_EQ(outcome.message, verify ? "RSASignVerify failsub.tar"
                                        : "initloader tar failsub.tar");
    }
  }
}

TEST_F(PackageFaultTest, ListedDirectoryThatIsNoArchiveIsOnlyChecked) {
  fs::create_directories(Path("assets"));
  WritePackage();
  test::WriteFile(Path("SIGN.json"),
                  test::MakeSignJson({{"assets", "not checked"},
                                      {"a.tar", test::SignBase64(test::ReadFile(Path("a.tar")))}}));
  EXPECT_EQ(Load(false).code, kResultOk);
  ExpectServed(ArchiveMembers());
  EXPECT_EQ(Load(true).message, "RSASignVerify failassets");
}

TEST_F(PackageFaultTest, HundredThousandMembersAreAllIndexed) {
  constexpr int kMemberCount = 100000;
  constexpr int kWithData = 9973;  // Every so many members carry bytes.
  authoring::TarWriter writer;
  Members sample;
  for (int i = 0; i < kMemberCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m/%06d", i);
    const std::string data = i % kWithData == 0 ? "member " + std::to_string(i) : "";
    ASSERT_TRUE(writer.AddFile(name, data));
    if (i % kWithData == 0 || i == kMemberCount - 1) sample.emplace_back(name, data);
  }
  test::TestPackage(dir_.path()).Add("a.tar", writer.Finish()).WriteSignList();
  ASSERT_EQ(Load().code, kResultOk);
  ExpectServed(sample);
  EXPECT_FALSE(package_.HasFile(test::Wide("m/100000")));
}

TEST_F(PackageFaultTest, ThousandListedFilesAreAllChecked) {
  constexpr int kFileCount = 1000;
  constexpr int kArchiveEvery = 50;  // 20 archives, each with its loader.
  test::TestPackage package(dir_.path());
  Members served;
  for (int i = 0; i < kFileCount; ++i) {
    const std::string stem = "f/" + std::to_string(i);
    if (i % kArchiveEvery == 0) {
      served.emplace_back(stem + "/member", "archive " + std::to_string(i));
      package.Add(stem + ".tar", test::MakeTar({served.back()}));
    } else {
      package.Add(stem + ".bin", "file " + std::to_string(i));
    }
  }
  package.WriteSignList();
  ASSERT_EQ(Load().code, kResultOk);
  ExpectServed(served);
}

TEST_F(PackageFaultTest, LongestMemberNameIsServedWhole) {
  const std::string name(authoring::TarWriter::kMaxNameLength, 'n');
  WritePackage({{name, "hundred"}});
  ASSERT_EQ(Load().code, kResultOk);
  ExpectServed({{name, "hundred"}});
  EXPECT_FALSE(package_.HasFile(test::Wide(name.substr(1))));
}

TEST_F(PackageFaultTest, VeryLongListedNameCountsAsMissing) {
  constexpr std::size_t kLength = 4000;
  std::string nested;
  while (nested.size() + 200 < kLength) nested += std::string(199, 'd') + "/";
  nested += std::string(kLength - nested.size() - 4, 'f') + ".tar";
  const std::string flat = std::string(kLength - 4, 'f') + ".tar";
  for (const std::string& name : {nested, flat}) {
    ASSERT_EQ(name.size(), kLength);
    test::ScopedTempDir dir;
    test::TestPackage(dir.path())
        .Add("a.tar", test::MakeTar(ArchiveMembers()))
        .List(name, "AAAA")
        .WriteSignList();
    Tolvane package;
    package.SetRootPath(test::ToWide(dir.path()));
    OpResult outcome;
    package.Load(base::BindRepeating([&outcome](OpResult result) {
      outcome = std::move(result);
    }));
    EXPECT_EQ(outcome.code, kResultPackageFailure);
    EXPECT_EQ(outcome.message, "get tarfile fail" + name);
    std::string bytes;
    EXPECT_EQ(package.SyncGetContext(test::Wide("first"), bytes).code, kResultOk);
  }
}

TEST_F(PackageFaultTest, DeeplyNestedDocumentsNeitherCrashNorHang) {
  constexpr std::size_t kDepth = 200000;
  const std::string deep_json = "{\"a.tar\": " + std::string(kDepth, '[') +
                                std::string(kDepth, ']') + "}";
  std::string deep_xml = "<m><uid>deep</uid>";
  for (std::size_t i = 0; i < kDepth; ++i) deep_xml += "<e>";
  WritePackage();
  test::WriteFile(Path("Manifest.xml"), deep_xml);
  test::WriteFile(Path("SIGN.json"), deep_json);
  // A list nested deeper than any list needs does not parse: nothing loads.
  // Listed, the manifest does not parse, which fails the next load. Neither
  // document may exhaust the stack.
  const OpResult outcome = Load(false);
  EXPECT_EQ(outcome.code, kResultPackageFailure);
  EXPECT_EQ(outcome.message, "parse SIGN.json fail");
  EXPECT_FALSE(package_.HasFile(test::Wide(ArchiveMembers()[0].first)));
  test::WriteFile(Path("SIGN.json"),
                  test::MakeSignJson({{"Manifest.xml", "x"}, {"a.tar", "x"}}));
  package_.Unload(ResultCallback());
  EXPECT_EQ(Load(false).code, kResultPackageFailure);
  EXPECT_EQ(package_.GetUid(), "");
}

}  // namespace
}  // namespace tolvane
