// What the tool says when something is wrong: the file concerned, why (the
// system's reason where there is one) and what to do, on top of the
// library's own phrases.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "base/status.h"
#include "biz/result_messages.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Keeps one source tree for the whole test and a package that Repack builds from it as often as
// needed. Cases may damage the package freely, but whatever they do to the source tree they must
// undo.
class CliMessagesTest : public ::testing::Test {
 protected:
  CliMessagesTest() : package_(dir_.Child("pkg")) {
    WriteTree(dir_.Child("src"), SampleFiles());
  }

  // A package just packed, whatever an earlier case did to it; with a
  // catalog, or of the first format.
  void Repack(bool catalog = true) {
    // Removes the old package first, so neither damaged files nor a catalog from the round before
    // can survive into the new one. A fatal failure here ends only this helper; the calling test
    // goes on.
    fs::remove_all(package_);
    std::vector<std::string> args = PackArgs(dir_.Child("src"), package_);
    if (!catalog) args.push_back("--no-catalog");
    const CliResult packed = RunCli(args);
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }

  // Changes one bit and keeps the file's size, so only a check of the content can notice. The
  // offset must lie inside the file.
  void FlipByte(const std::string& name, std::size_t offset) {
    std::string bytes = ReadFile(package_ / name);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    WriteFile(package_ / name, bytes);
  }

  // Only puts the arguments together; nothing runs until they reach RunCli. The output goes to a
  // folder apart from package_, so the package under test stays as it is.
  std::vector<std::string> Pack(std::vector<std::string> extra) {
    std::vector<std::string> args =
        PackArgs(dir_.Child("src"), dir_.Child("out"));
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Must stay ahead of package_: members are initialized in the order they are declared, and
  // package_ is made from this folder.
  ScopedTempDir dir_;
  fs::path package_;
};

TEST_F(CliMessagesTest, SayWhatHappenedToWhichFileWhyAndWhatToDo) {
  const std::string pkg = Arg(package_);
  const std::string key = DevelopmentPublicKeyPath();
  const std::string nosuch = Arg(dir_.Child("nosuch"));
  // The system's own wording is asked for here instead of written out, because it differs between
  // platforms.
  const std::string denied =
      base::Status::OsErrorText(UnreadableFile::os_error());
  using Guard = std::shared_ptr<void>;
  // Guard can hold any kind of state: a shared_ptr to void still runs the destructor of the object
  // it was made from. That is how a case makes a file unreadable for one run and has it restored
  // afterwards.
  struct Case {
    const char* what;
    std::function<Guard()> setup;  // Runs on a fresh package; holds a state.
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> words;   // Each in standard error.
    std::vector<std::string> absent;  // None in either stream.
    // For a package with a catalog, in place of `words` where not empty.
    std::vector<std::string> catalog_words;
  };
  const auto nothing = [] { return Guard(); };
  // Each on a package of the first format, then on one with a catalog.
  const Case cases[] = {
      {"verify, no such folder",
       nothing,
       {"verify", nosuch},
       1,
       {nosuch + ": no such folder"},
       {},
       {}},
      {"ls, no such folder",
       nothing,
       {"ls", nosuch},
       1,
       {nosuch + ": no such folder"},
       {},
       {}},
      {"verify, a listed file missing",
       [&] {
         fs::remove(package_ / "res.tar");
         return Guard();
       },
       {"verify", pkg},
       1,
       {"res.tar is listed in SIGN.json but missing", "restore it"},
       {},
       {"res.tar is named in Catalog.bin (sequence 1) but missing", "restore it"}},
      {"verify, a listed file unreadable",
       [&] { return std::make_shared<UnreadableFile>(package_ / "res.tar"); },
       {"verify", pkg},
       1,
       {"res.tar: cannot read: " + denied, "make the file readable"},
       {"changed since", "another key"},
       {}},
      {"verify --key, a listed file unreadable",
       [&] { return std::make_shared<UnreadableFile>(package_ / "res.tar"); },
       {"verify", pkg, "--key", key},
       1,
       {"res.tar: cannot read: " + denied},
       {"changed since", "another key", "not an archive"},
       {}},
      {"ls, SIGN.json unreadable",
       [&] { return std::make_shared<UnreadableFile>(package_ / "SIGN.json"); },
       {"ls", pkg},
       1,
       {"SIGN.json: cannot read: " + denied},
       {},
       {}},
      {"verify, a file changed since signing",
       [&] {
         // Offset 600 is past the first 512-byte header. The case with a catalog expects the
         // archive to match Catalog.bin still and to fail only SIGN.json, so this byte has to be
         // one the catalog's check passes over. Other sample files or another offset can change
         // that answer.
         FlipByte("res.tar", 600);
         return Guard();
       },
       {"verify", pkg},
       1,
       {std::string(messages::kRSASignVerifyFail) + "res.tar",
        "res.tar changed since it was signed: restore it, or re-sign the "
        "package "
        "with tolvane sign"},
       {},
       {"res.tar matches Catalog.bin, but fails its signature in SIGN.json",
        "libraries that do not read catalogs refuse the package; restore it, or re-sign"}},
      {"verify --key, a file changed since signing",
       [&] {
         FlipByte("res.tar", 600);
         return Guard();
       },
       {"verify", pkg, "--key", key},
       1,
       {"res.tar changed since it was signed"},
       {},
       {"res.tar matches Catalog.bin, but fails its signature in SIGN.json"}},
      {"ls, a listed name outside the package",
       [&] {
         std::string list = ReadFile(package_ / "SIGN.json");
         // The new entry goes right behind the opening brace, and its comma joins it to the
         // entries already there, so the list must not be empty.
         list.insert(list.find('{') + 1, "\"../../etc/passwd\": \"AAAA\",");
         WriteFile(package_ / "SIGN.json", list);
         return Guard();
       },
       {"ls", pkg},
       1,
       {"../../etc/passwd: the name reaches outside the package"},
       {},
       {}},
      {"cat, a file changed since signing",
       [&] {
         // The member asked for is in res.tar, yet a changed manifest alone has to stop the
         // command.
         FlipByte("Manifest.xml", 10);
         return Guard();
       },
       {"cat", pkg, "readme.txt"},
       1,
       {"Manifest.xml changed since it was signed: restore it"},
       {},
       {}},
      {"cat, a member's bytes changed in place",
       [&] {
         const std::string bytes = ReadFile(package_ / "res.tar");
         // Finds the member's text inside the archive and turns its first letter from H (0x48)
         // into I (0x49). Unlike the flip at 600 this hits content the catalog covers, so with a
         // catalog the message names the member, not the archive.
         FlipByte("res.tar", bytes.find("Hello, packages."));
         return Guard();
       },
       {"cat", pkg, "readme.txt"},
       1,
       {"res.tar changed since it was signed: restore it"},
       {},
       {"readme.txt: ", "restore the package's files, or re-sign it with tolvane sign"}},
#if !defined(_WIN32)
      {"cat, an archive others can write",
       [&] {
         // No cleanup is needed, as the next Repack removes the file along with its permissions.
         fs::permissions(package_ / "res.tar", fs::perms::others_write, fs::perm_options::add);
         return Guard();
       },
       {"cat", pkg, "readme.txt"},
       1,
       {"res.tar: users other than its owner can write it", "chmod go-w"},
       {},
       {}},
#endif
      {"cat, no such member",
       nothing,
       {"cat", pkg, "bash/NOPE"},
       1,
       {pkg + ": no member bash/NOPE (see tolvane ls " + pkg + ")"},
       {messages::kTarPackageNotFind},
       {}},
      {"cat --async, no such member",
       nothing,
       {"cat", pkg, "bash/NOPE", "--async"},
       1,
       {pkg + ": no member bash/NOPE (see tolvane ls " + pkg + ")"},
       {messages::kPackageFileNotFind},
       {}},
      {"pack, an unreadable source file",
       [&] {
         // This file is in the source tree, which Repack does not write again. Unless the guard
         // makes it readable once more, every later Repack would fail.
         return std::make_shared<UnreadableFile>(dir_.Child("src/readme.txt"));
       },
       Pack({}),
       1,
       {"readme.txt: cannot read: " + denied},
       {},
       {}},
      {"sign, SIGN.json cannot be replaced",
       [&] { return std::make_shared<UnwritableSignList>(package_); },
       {"sign", pkg, "--key", DevelopmentPrivateKeyPath()},
       1,
#if defined(_WIN32)
       {"SIGN.json: cannot replace: "},
#else
       {"SIGN.json: cannot write the new list beside it: " +
        base::Status::OsErrorText(EACCES)},
#endif
       {},
       {}},
      {"pack, an option without its value",
       nothing,
       {"pack", "s", "d", "--key", "--uid", "u", "--name", "n", "--version",
        "v"},
       2,
       {"--key needs a value"},
       {"expected SRC_DIR"},
       {}},
      {"pack, files in no archive",
       nothing,
       Pack({"--archive", "art.tar=art"}),
       0,
       {"warning: ", "in no archive, not packed: ", "readme.txt",
        "gr\xC3\xBC\xC3\x9F"
        "e/"},
       {"art/"},
       {}},
      {"pack --strict, files in no archive",
       nothing,
       Pack({"--archive", "art.tar=art", "--strict"}),
       1,
       {"in no archive, not packed: ", "readme.txt", "(--strict)"},
       {},
       {}},
      {"verify, an empty list",
       [&] {
         // Nothing in the list can fail, but checking nothing must not pass as success. With a
         // catalog the same empty list is reported through the files that Catalog.bin names and
         // SIGN.json lacks.
         WriteFile(package_ / "SIGN.json", "{}");
         return Guard();
       },
       {"verify", pkg},
       1,
       {"SIGN.json lists no file: nothing was checked"},
       {},
       {"Manifest.xml is named in Catalog.bin but not listed in SIGN.json",
        "res.tar is named in Catalog.bin but not listed"}},
  };
  for (const bool catalog : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (catalog ? ", with a catalog" : ", first format"));
      Repack(catalog);
      // The pack cases write here, and one case's output must not be in the way of the next.
      fs::remove_all(dir_.Child("out"));
      CliResult result;
      {
        // The state lasts exactly as long as the command. It is released at the end of this block,
        // before the checks and before the next Repack has to remove the package.
        const Guard state = c.setup();
        result = RunCli(c.args);
      }
      EXPECT_EQ(result.exitCode, c.exit_code) << result.err;
      // An empty catalog_words means that both formats are expected to give the same message.
      const std::vector<std::string>& words =
          catalog && !c.catalog_words.empty() ? c.catalog_words : c.words;
      for (const std::string& word : words)
        EXPECT_NE(result.err.find(word), std::string::npos) << word << "\n"
                                                            << result.err;
      // Both streams are searched, so a misleading phrase cannot slip by on standard output.
      for (const std::string& word : c.absent) {
        EXPECT_EQ(result.err.find(word), std::string::npos) << word << "\n"
                                                            << result.err;
        EXPECT_EQ(result.out.find(word), std::string::npos) << word << "\n"
                                                            << result.out;
      }
    }
  }
}

// The JSON reports say a failure too, not only the exit status.
TEST_F(CliMessagesTest, JsonReportsAreNotOkWhenAFileFails) {
  Repack();
  FlipByte("res.tar", 600);
  // ls is included because it too must report the failure, although it only lists members.
  for (const char* command : {"ls", "verify"}) {
    const CliResult result = RunCli({command, Arg(package_), "--key",
                                     DevelopmentPublicKeyPath(), "--json"});
    EXPECT_EQ(result.exitCode, 1) << command;
    rapidjson::Document report;
    // Parses the whole of standard output, so anything printed there besides the report makes this
    // fail.
    report.Parse(result.out.c_str());
    // Fatal, because looking up a member is only valid on an object.
    ASSERT_TRUE(report.IsObject()) << command << result.out;
    EXPECT_FALSE(report["ok"].GetBool()) << command;
  }
}

}  // namespace
}  // namespace tolvane::test
