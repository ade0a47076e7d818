// Packages signed as a whole, tried as an attacker who can write in the
// package folder would: files dropped, added, swapped for another release's
// or rolled back; catalogs forged, cut short, oversized or naming a file
// twice; bytes changed in place after the load; the catalog removed to fall
// back to the format that signs each file alone. Each fails where it must,
// with a message naming the file, and a package that loads serves only the
// bytes that were signed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "authoring/rsa_private_key.h"
#include "base/bind.h"
#include "base/digest.h"
#include "base/file.h"
#include "biz/tolvane.h"
#include "sign/catalog_format.h"
#include "support/reply_log.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "support/ui_thread.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using test::Wide;

constexpr uint32_t kChunk = 4096;

std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

// Release `n` of one package. Releases differ in every file; "a.tar" and
// "Manifest.xml" keep their sizes from one to the next, "b.tar" does not.
struct Release {
  explicit Release(int n)
      : manifest(test::MakeManifest("com.example.cat", "Cat", std::to_string(n) + ".0")),
        big(Pattern(5 * kChunk - 100, static_cast<char>('a' + n))),
        small("small of release " + std::to_string(n)),
        one("one of release " + std::to_string(n)),
        two(Pattern(5000 + 1000 * n, static_cast<char>('z' - n))),
        a(test::MakeTar({{"big.bin", big}, {"small.txt", small}, {"empty", ""}})),
        b(test::MakeTar({{"b/one", one}, {"b/two", two}})),
        notes("notes of release " + std::to_string(n)),
        sequence(static_cast<uint64_t>(3 + n)) {}

  // The bytes of a member of either archive.
  std::string Member(const std::string& name) const {
    if (name == "big.bin") return big;
    if (name == "small.txt") return small;
    if (name == "b/one") return one;
    if (name == "b/two") return two;
    return std::string();
  }

  void WriteTo(const fs::path& dir, bool with_catalog = true) const {
    test::TestPackage package(dir);
    package.Add("Manifest.xml", manifest).Add("a.tar", a).Add("b.tar", b)
        .Add("notes.txt", notes).WriteSignList();
    if (with_catalog) package.WriteCatalog(sequence, kChunk);
  }

  std::string manifest, big, small, one, two, a, b, notes;
  uint64_t sequence;
};

const Release& Current() {
  static const Release release(2);
  return release;
}
const Release& Older() {
  static const Release release(1);
  return release;
}

struct Settings {
  bool verify = true;
  int64_t requireCatalog = 0;
  int64_t lowestSequence = 0;
  int64_t maxArchives = kDefaultMaxArchives;
  int64_t trustedFilesOnly = 1;
};

OpResult Load(Tolvane* package, const fs::path& dir, const Settings& settings = {}) {
  package->SetVerifySign(settings.verify);
  EXPECT_TRUE(package->SetOption(PackageOption::kRequireCatalog, settings.requireCatalog));
  EXPECT_TRUE(package->SetOption(PackageOption::kLowestSequence, settings.lowestSequence));
  EXPECT_TRUE(package->SetOption(PackageOption::kMaxArchives, settings.maxArchives));
  EXPECT_TRUE(package->SetOption(PackageOption::kTrustedFilesOnly, settings.trustedFilesOnly));
  package->SetRootPath(test::ToWide(dir));
  OpResult outcome;
  outcome.code = -1;
  package->Load(base::BindRepeating([](OpResult* out, OpResult r) { *out = std::move(r); },
                                    &outcome));
  return outcome;
}

// The member's bytes, or its code and message.
std::string Read(Tolvane* package, const std::string& member) {
  std::string bytes = "<untouched>";
  const OpResult result = package->SyncGetContext(Wide(member), bytes);
  if (result.code != kResultOk)
    return "<code " + std::to_string(result.code) + ": " + result.message + ">";
  return bytes;
}

std::string ReadAsync(Tolvane* package, const std::string& member) {
  test::ReplyLog log;
  package->AsyncGetContext(Wide(member), log.Callback());
  if (!log.WaitFor(1)) return "<no reply>";
  const test::Reply reply = log.replies()[0];
  if (reply.result.code != kResultOk)
    return "<code " + std::to_string(reply.result.code) + ": " + reply.result.message +
           ">";
  return reply.bytes;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Overwrites `bytes.size()` bytes at `offset` of `path` in place, as
// `dd conv=notrunc` does; false when the file does not open for writing.
bool WriteInPlace(const fs::path& path, std::size_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file.is_open()) return false;
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

void Truncate(const fs::path& path, std::size_t length) {
  std::string bytes = test::ReadFile(path);
  bytes.resize(length);
  test::WriteFile(path, bytes);
}

// Where the data of the member `name` starts in a tar made by MakeTar.
std::size_t DataOffset(const std::string& tar, const std::string& name) {
  for (std::size_t at = 0; at + 512 <= tar.size();) {
    const std::string header = tar.substr(at, 512);
    const std::size_t size = std::stoul(header.substr(124, 12), nullptr, 8);
    if (header.compare(0, name.size() + 1, name + '\0') == 0) return at + 512;
    at += 512 + (size + 511) / 512 * 512;
  }
  ADD_FAILURE() << name << " is not in the tar";
  return 0;
}

// Where a catalog's hashes start: behind its prologue, body and 256-byte
// signature. The first archive's group hashes come first, then its leaves.
std::size_t HashesStart(const fs::path& catalog) {
  const std::string bytes = test::ReadFile(catalog);
  std::size_t body = 0;
  for (int i = 3; i >= 0; --i) body = body << 8 | static_cast<unsigned char>(bytes[8 + i]);
  return 16 + body + 256;
}

// --- A catalog made by hand, field by field, as the format document gives it.

std::string Le(uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string Text(const std::string& text) { return Le(text.size(), 2) + text; }

std::string Sha256(const std::string& bytes) {
  return base::DigestString(base::DigestAlgorithm::kSHA256, bytes);
}

class HandMadeCatalog {
 public:
  explicit HandMadeCatalog(uint64_t sequence) {
    body_ = Le(1, 4) + Le(kChunk, 4) + Le(sequence, 8) + Text("com.example.hand") +
            Text("Hand") + Text("1");
  }

  void AddFile(const std::string& name, const std::string& content) {
    files_ += Text(name) + '\0' + Le(content.size(), 8) + Sha256(content);
    ++count_;
  }

  // An archive made by MakeTar of `members` (names and data, in order).
  void AddArchive(const std::string& name, const std::string& tar,
                  const std::vector<std::pair<std::string, std::string>>& members) {
    std::string leaves;
    std::string index;
    for (const auto& [member, data] : members) {
      index += Le(member.size(), 1) + member + Le(DataOffset(tar, member), 4) +
               Le(data.size(), 4);
      for (std::size_t at = 0; at < data.size(); at += kChunk)
        leaves += Sha256('\0' + data.substr(at, kChunk));
    }
    std::string groups;
    for (std::size_t at = 0; at < leaves.size(); at += 16 * 32)
      groups += Sha256('\x01' + leaves.substr(at, 16 * 32));
    files_ += Text(name) + '\x01' + Le(tar.size(), 8) + Sha256('\x02' + groups) +
              Le(members.size(), 4) + index;
    hashes_ += groups + leaves;
    ++count_;
  }

  std::string Finish() const {
    const std::string body = body_ + Le(count_, 4) + files_;
    const std::string signed_part = std::string("\x89TLVC\r\n\x1a", 8) +
                                    Le(body.size(), 4) + Le(256, 4) + body;
    std::unique_ptr<authoring::RsaPrivateKey> key;
    EXPECT_TRUE(authoring::RsaPrivateKey::Load(test::DevelopmentPrivateKey(), &key).ok());
    if (!key) return std::string();
    const auto signature =
        key->SignDigest(base::DigestAlgorithm::kSHA256, Sha256(signed_part));
    EXPECT_TRUE(signature.has_value());
    return signed_part + signature.value_or(std::string()) + hashes_;
  }

 private:
  std::string body_;
  std::string files_;
  std::string hashes_;
  uint32_t count_ = 0;
};

// --- The attacks ------------------------------------------------------------

struct Attack {
  const char* what;
  // Changes the current release, written in `dir`; `older` holds the older
  // release, whole.
  std::function<void(const fs::path& dir, const fs::path& older)> change;
  Settings settings;
  int32_t code;
  const char* message;  // What the load's message starts with.
  // After a load that passed: members and what a read gives.
  std::vector<std::pair<const char*, std::string>> reads;
};

void Nothing(const fs::path&, const fs::path&) {}

// Not fs::copy_file: MinGW's does not overwrite.
void CopyFrom(const fs::path& from, const fs::path& to, const char* name) {
  test::WriteFile(to / name, test::ReadFile(from / name));
}

void CopyAll(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(from))
    CopyFrom(from, to, entry.path().filename().string().c_str());
}

// SIGN.json listing the current release's files but `left_out`, with `added`.
void RewriteSignList(const fs::path& dir, const char* left_out,
                     std::vector<std::pair<std::string, std::string>> added = {}) {
  for (const char* name : {"Manifest.xml", "a.tar", "b.tar", "notes.txt"})
    if (std::string(name) != left_out)
      added.emplace_back(name, test::SignBase64(test::ReadFile(dir / name)));
  test::WriteFile(dir / "SIGN.json", test::MakeSignJson(added));
}

void FlipByte(const fs::path& path, std::size_t offset) {
  std::string bytes = test::ReadFile(path);
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x40);
  test::WriteFile(path, bytes);
}

std::vector<Attack> Attacks() {
  const std::string big = Current().big;
  const std::string older_big = Older().big;
  const std::string verify_big = "<code 3: verify member failbig.bin: bytes 0 to 4096 of the member";
  return {
      {"untouched", Nothing, {}, 0, "", {{"big.bin", big}, {"b/one", "one of release 2"}}},
      {"archive dropped with its line",
       [](const fs::path& dir, const fs::path&) {
         fs::remove(dir / "b.tar");
         RewriteSignList(dir, "b.tar");
       },
       {}, 5, "get catalog file failb.tar: the catalog names it, and the package folder does not hold it", {}},
      {"plain file dropped",
       [](const fs::path& dir, const fs::path&) { fs::remove(dir / "notes.txt"); },
       {}, 5, "get catalog file failnotes.txt: ", {}},
      {"archive added with its line",
       [](const fs::path& dir, const fs::path&) {
         const std::string extra = test::MakeTar({{"c/x", "added"}});
         test::WriteFile(dir / "c.tar", extra);
         RewriteSignList(dir, "", {{"c.tar", test::SignBase64(extra)}});
       },
       {}, 5, "catalog unlisted file failc.tar: SIGN.json lists it, and Catalog.bin does not name it", {}},
      {"archive added in neither list",
       [](const fs::path& dir, const fs::path&) {
         test::WriteFile(dir / "c.tar", test::MakeTar({{"c/x", "added"}}));
       },
       {}, 0, "", {{"c/x", "<code 5: tarpackage not find>"}, {"small.txt", Current().small}}},
      {"archive of the older release, of another size",
       [](const fs::path& dir, const fs::path& older) { CopyFrom(older, dir, "b.tar"); },
       {}, 5, "catalog file size failb.tar: it holds ", {}},
      {"archive of the older release, of the same size",
       [](const fs::path& dir, const fs::path& older) { CopyFrom(older, dir, "a.tar"); },
       {}, 0, "", {{"big.bin", verify_big}, {"b/one", "one of release 2"}, {"empty", ""}}},
      {"manifest of the older release",
       [](const fs::path& dir, const fs::path& older) { CopyFrom(older, dir, "Manifest.xml"); },
       {}, 5, "catalog file digest failManifest.xml: its bytes are not the ones the catalog signs", {}},
      {"whole older release, below the lowest sequence",
       [](const fs::path& dir, const fs::path& older) {
         CopyAll(older, dir);
       },
       Settings{true, 0, 5}, 5,
       "catalog sequence failCatalog.bin: its sequence number is 4, and the host loads 5 or later", {}},
      {"whole older release, at the lowest sequence",
       [](const fs::path& dir, const fs::path& older) {
         CopyAll(older, dir);
       },
       Settings{true, 0, 4}, 0, "", {{"big.bin", older_big}}},
      {"catalog's signature forged",
       [](const fs::path& dir, const fs::path&) { FlipByte(dir / kCatalogFileName, 40); },
       {}, 5, "catalog signature failCatalog.bin: ", {}},
      {"catalog cut short in its body",
       [](const fs::path& dir, const fs::path&) { Truncate(dir / kCatalogFileName, 100); },
       {}, 5, "parse catalog failCatalog.bin: the catalog is cut short", {}},
      {"catalog cut short in its hashes",
       [](const fs::path& dir, const fs::path&) {
         Truncate(dir / kCatalogFileName, fs::file_size(dir / kCatalogFileName) - 32);
       },
       {}, 5, "parse catalog failCatalog.bin: the catalog holds ", {}},
      {"catalog announcing an oversized body",
       [](const fs::path& dir, const fs::path&) {
         std::string bytes = test::ReadFile(dir / kCatalogFileName);
         bytes.replace(8, 4, Le((uint64_t{64} << 20) + 1, 4));
         test::WriteFile(dir / kCatalogFileName, bytes);
       },
       {}, 5, "parse catalog failCatalog.bin: a body of 67108865 bytes, more than 64 MiB", {}},
      {"catalog naming a file twice, signed",
       [](const fs::path& dir, const fs::path&) {
         HandMadeCatalog catalog(9);
         catalog.AddFile("notes.txt", Current().notes);
         catalog.AddFile("notes.txt", Current().notes);
         test::WriteFile(dir / kCatalogFileName, catalog.Finish());
         test::WriteFile(dir / "SIGN.json", test::MakeSignJson({}));
       },
       {}, 5, "parse catalog failCatalog.bin: file 1 (\"notes.txt\") does not come after the file before it", {}},
      {"catalog's group hashes changed",
       [](const fs::path& dir, const fs::path&) {
         FlipByte(dir / kCatalogFileName, HashesStart(dir / kCatalogFileName));
       },
       {}, 5, "parse catalog failCatalog.bin: the group hashes of a.tar do not match its root", {}},
      {"catalog removed, catalog required",
       [](const fs::path& dir, const fs::path&) { fs::remove(dir / kCatalogFileName); },
       Settings{true, 1, 0}, 5,
       "catalog required failCatalog.bin: the package has none, and the host requires", {}},
      {"catalog removed: the format that signs each file",
       [](const fs::path& dir, const fs::path&) { fs::remove(dir / kCatalogFileName); },
       {}, 0, "", {{"big.bin", big}}},
      {"catalog required and there",
       Nothing, Settings{true, 1, 0}, 0, "", {{"big.bin", big}}},
      {"catalog is a folder",
       [](const fs::path& dir, const fs::path&) {
         fs::remove(dir / kCatalogFileName);
         fs::create_directory(dir / kCatalogFileName);
       },
       {}, 5, "get catalog failCatalog.bin: it does not open as a regular file", {}},
      {"signature list missing",
       [](const fs::path& dir, const fs::path&) { fs::remove(dir / "SIGN.json"); },
       {}, 5, "get SIGN.json file fail", {}},
      {"more archives than the host allows",
       Nothing, Settings{true, 0, 0, 1}, 5, "initloader tar failb.tar", {}},
      {"checks off: forged catalog, archive of the older release",
       [](const fs::path& dir, const fs::path& older) {
         FlipByte(dir / kCatalogFileName, 40);
         CopyFrom(older, dir, "a.tar");
       },
       Settings{false}, 0, "", {{"big.bin", older_big}, {"b/one", "one of release 2"}}},
#if !defined(_WIN32)
      {"catalog writable by others",
       [](const fs::path& dir, const fs::path&) {
         ::chmod((dir / kCatalogFileName).c_str(), 0666);
       },
       {}, 5, "writable by other users failCatalog.bin", {}},
      {"archive writable by others",
       [](const fs::path& dir, const fs::path&) { ::chmod((dir / "b.tar").c_str(), 0666); },
       {}, 5, "writable by other users failb.tar", {}},
      {"archive writable by others, any file allowed",
       [](const fs::path& dir, const fs::path&) { ::chmod((dir / "b.tar").c_str(), 0666); },
       Settings{true, 0, 0, kDefaultMaxArchives, 0}, 0, "", {{"b/one", "one of release 2"}}},
#endif
  };
}

TEST(CatalogPackageTest, AttacksFailWhereTheyMustAndLoadsServeOnlySignedBytes) {
  test::ScopedTempDir older;
  Older().WriteTo(older.path());
  for (const Attack& attack : Attacks()) {
    SCOPED_TRACE(attack.what);
    test::ScopedTempDir dir;
    Current().WriteTo(dir.path());
    attack.change(dir.path(), older.path());
    Tolvane package;
    const OpResult result = Load(&package, dir.path(), attack.settings);
    EXPECT_EQ(result.code, attack.code) << result.message;
    EXPECT_TRUE(StartsWith(result.message, attack.message)) << result.message;
    if (attack.code != kResultOk) {
      // A load that fails takes nothing: no archive, no identity.
      EXPECT_FALSE(package.HasFile(Wide("small.txt")));
      EXPECT_EQ(package.GetUid(), "");
      continue;
    }
    for (const auto& [member, expected] : attack.reads) {
      const std::string got = Read(&package, member);
      if (StartsWith(expected, "<code")) {
        EXPECT_TRUE(StartsWith(got, expected)) << member << ": " << got.substr(0, 200);
      } else {
        EXPECT_EQ(got, expected) << member;
      }
    }
  }
}

// A catalog made by hand from the format's description, not by the writer,
// loads, and its reads are checked against the tree it gives.
TEST(CatalogPackageTest, ACatalogMadeByHandLoadsAndChecksItsReads) {
  test::ScopedTempDir dir;
  const std::string big = Pattern(17 * kChunk + 5, 'h');  // Two groups of leaves.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"big", big}, {"none", ""}, {"tiny", "t"}};
  const std::string tar = test::MakeTar(members);
  const std::string manifest = test::MakeManifest("com.example.hand", "Hand", "1");
  test::TestPackage(dir.path()).Add("Manifest.xml", manifest).Add("h.tar", tar).WriteSignList();
  HandMadeCatalog catalog(7);
  catalog.AddFile("Manifest.xml", manifest);
  catalog.AddArchive("h.tar", tar, members);
  test::WriteFile(dir.Child(kCatalogFileName), catalog.Finish());

  Tolvane package;
  const OpResult result = Load(&package, dir.path(), Settings{true, 1, 7});
  ASSERT_EQ(result.code, 0) << result.message;
  EXPECT_EQ(package.GetUid(), "com.example.hand");
  EXPECT_EQ(Read(&package, "big"), big);
  EXPECT_EQ(Read(&package, "none"), "");
  EXPECT_EQ(Read(&package, "tiny"), "t");
}

// The same host reads packages of both formats side by side.
TEST(CatalogPackageTest, OneHostReadsAPackageOfEachFormat) {
  test::ScopedTempDir signed_whole;
  test::ScopedTempDir signed_per_file;
  Current().WriteTo(signed_whole.path());
  Older().WriteTo(signed_per_file.path(), /*with_catalog=*/false);
  Tolvane whole;
  Tolvane per_file;
  ASSERT_EQ(Load(&whole, signed_whole.path()).code, 0);
  ASSERT_EQ(Load(&per_file, signed_per_file.path()).code, 0);
  test::UiThread ui;
  EXPECT_EQ(Read(&whole, "big.bin"), Current().big);
  EXPECT_EQ(ReadAsync(&whole, "b/one"), "one of release 2");
  EXPECT_EQ(Read(&per_file, "big.bin"), Older().big);
  EXPECT_EQ(ReadAsync(&per_file, "b/one"), "one of release 1");
  EXPECT_EQ(whole.GetVersion(), "2.0");
  EXPECT_EQ(per_file.GetVersion(), "1.0");
}

// Bytes changed in place after the load. Where writers are kept out
// (Windows) the change cannot happen; elsewhere a read of what changed
// fails, naming the member, and every other member still reads.
TEST(CatalogPackageTest, ABlockChangedAfterTheLoadFailsItsReadAndNoOther) {
  const bool writers_kept_out = base::File::DenyWritersKeepsBytes();
  const Release& release = Current();
  const std::size_t big_at = DataOffset(release.a, "big.bin");
  // a.tar's one group of leaf hashes, the first of them big.bin's.
  const auto first_leaf = [](const fs::path& dir) {
    return HashesStart(dir / kCatalogFileName) + 32 + 5;
  };
  const struct {
    const char* what;
    bool async;
    const char* file;  // Changed in place.
    std::function<std::size_t(const fs::path&)> offset;
    const char* failure;
    std::vector<const char*> stillRead;
  } cases[] = {
      {"archive, sync read", false, "a.tar",
       [&](const fs::path&) { return big_at + kChunk + 10; },
       "<code 3: verify member failbig.bin: bytes 4096 to 8192 of the member do not "
       "match the catalog (the archive changed since it was signed); the package's "
       "files changed since it was signed: reinstall the package>",
       {"small.txt", "b/two"}},
      {"archive, async read", true, "a.tar",
       [&](const fs::path&) { return big_at + 4 * kChunk; },
       "<code 3: verify member failbig.bin: bytes 16384 to 20380 of the member",
       {"small.txt", "b/two"}},
      // The group's other members fail with it; other groups' still read.
      {"catalog's leaf hashes, sync read", false, kCatalogFileName, first_leaf,
       "<code 3: verify member failbig.bin: the catalog's leaf hashes of group 0 do not match",
       {"b/one", "b/two"}},
      {"catalog's leaf hashes, async read", true, kCatalogFileName, first_leaf,
       "<code 3: verify member failbig.bin: the catalog's leaf hashes of group 0 do not match",
       {"b/one", "b/two"}},
  };
  test::UiThread ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedTempDir dir;
    release.WriteTo(dir.path());
    Tolvane package;
    ASSERT_EQ(Load(&package, dir.path()).code, 0);
    const auto read = [&](const char* member) {
      return c.async ? ReadAsync(&package, member) : Read(&package, member);
    };
    ASSERT_EQ(read("big.bin"), release.big);
    const fs::path changed = dir.Child(c.file);
    const std::size_t offset = c.offset(dir.path());
    const std::string signed_byte = test::ReadFile(changed).substr(offset, 1);
    const bool written = WriteInPlace(changed, offset, std::string(1, signed_byte[0] ^ 1));
    if (writers_kept_out) {
      EXPECT_FALSE(written);
      EXPECT_EQ(read("big.bin"), release.big);
      continue;
    }
    ASSERT_TRUE(written);
    const std::string failed = read("big.bin");
    EXPECT_TRUE(StartsWith(failed, c.failure)) << failed;
    for (const char* member : c.stillRead)
      EXPECT_EQ(read(member), release.Member(member)) << member;
    // The change undone, the member reads again: the package stayed usable.
    ASSERT_TRUE(WriteInPlace(changed, offset, signed_byte));
    EXPECT_EQ(read("big.bin"), release.big);
  }
}

// A member whose bytes were mixed in before the load fails each read, sync
// or async, on every platform: nothing but the tree is checked up front.
TEST(CatalogPackageTest, AMemberMixedInBeforeTheLoadFailsEveryRead) {
  test::ScopedTempDir dir;
  Current().WriteTo(dir.path());
  test::WriteFile(dir.Child("a.tar"), Older().a);
  Tolvane package;
  ASSERT_EQ(Load(&package, dir.path()).code, 0);
  test::UiThread ui;
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(StartsWith(Read(&package, "big.bin"), "<code 3: verify member failbig.bin"));
    EXPECT_TRUE(StartsWith(ReadAsync(&package, "small.txt"),
                           "<code 3: verify member failsmall.txt: bytes 0 to"));
    EXPECT_EQ(ReadAsync(&package, "b/one"), "one of release 2");
    EXPECT_EQ(Read(&package, "empty"), "");
  }
}

// Where writers are kept out, reading every member once hashes each chunk
// and each group of leaf hashes at most once, and reading them again hashes
// nothing; elsewhere every read hashes all it serves.
TEST(CatalogPackageTest, ChunksAreHashedOnceWhereWritersAreKeptOut) {
  test::ScopedTempDir dir;
  const Release& release = Current();
  release.WriteTo(dir.path());
  ArchiveHashTree::HashCounts counts;
  Tolvane package;
  package.SetHashCountsForTesting(&counts);
  ASSERT_EQ(Load(&package, dir.path()).code, 0);
  const std::vector<std::pair<std::string, std::size_t>> members = {
      {"big.bin", release.big.size()}, {"small.txt", release.small.size()},
      {"empty", 0}, {"b/one", 16}, {"b/two", 7000}};
  uint64_t chunks = 0;
  for (const auto& member : members) chunks += (member.second + kChunk - 1) / kChunk;
  const uint64_t groups = 2;  // One per archive: neither has 16 chunks.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& member : members)
      ASSERT_EQ(Read(&package, member.first).size(), member.second) << member.first;
  if (base::File::DenyWritersKeepsBytes()) {
    EXPECT_EQ(counts.chunks.load(), chunks);
    EXPECT_EQ(counts.groups.load(), groups);
  } else {
    EXPECT_EQ(counts.chunks.load(), 2 * chunks);
    EXPECT_EQ(counts.groups.load(), 2 * (members.size() - 1));  // Not the empty one.
  }
}

// A catalog large enough that the load reads it, decodes its members and
// builds their look-up table on several threads loads and reads as any
// other, and refuses a member that fails its checks as any other.
TEST(CatalogPackageTest, ALargeCatalogLoadsAsASmallOneDoes) {
  constexpr int kMembers = 17000;  // Over a megabyte of catalog.
  const std::string folder(50, 'd');
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < kMembers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05d", i);
    members.emplace_back(folder + name, i % 1000 == 0 ? "member " + std::to_string(i) : "");
  }
  test::ScopedTempDir dir;
  test::TestPackage(dir.path()).Add("many.tar", test::MakeTar(members)).WriteSignList()
      .WriteCatalog(1, kChunk);
  ASSERT_GT(fs::file_size(dir.Child(kCatalogFileName)), std::size_t{1} << 20);
  {
    // Released before the catalog is rewritten: on Windows a loaded
    // catalog is open without write sharing.
    Tolvane package;
    ASSERT_EQ(Load(&package, dir.path()).code, 0);
    for (int i : {0, 1, 8191, 8192, 16000, kMembers - 1}) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(package.HasFile(Wide(members[i].first)));
      EXPECT_EQ(Read(&package, members[i].first), members[i].second);
    }
    EXPECT_FALSE(package.HasFile(Wide(folder + "/17000")));
  }

  // The same with two members swapped in the catalog's index, signed anew:
  // the second's data then lies before the first's.
  std::string bytes = test::ReadFile(dir.Child(kCatalogFileName));
  const std::string first = folder + "/09000";
  const std::string second = folder + "/09001";
  const std::size_t at = bytes.find(first);
  ASSERT_NE(at, std::string::npos);
  const std::string entry_first = bytes.substr(at - 1, 1 + first.size() + 8);
  const std::string entry_second = bytes.substr(at - 1 + entry_first.size(), entry_first.size());
  ASSERT_EQ(entry_second.substr(1, second.size()), second);
  bytes.replace(at - 1, entry_first.size(), entry_second);
  bytes.replace(at - 1 + entry_first.size(), entry_second.size(), entry_first);
  std::size_t body = 0;
  for (int i = 3; i >= 0; --i) body = body << 8 | static_cast<unsigned char>(bytes[8 + i]);
  std::unique_ptr<authoring::RsaPrivateKey> key;
  ASSERT_TRUE(authoring::RsaPrivateKey::Load(test::DevelopmentPrivateKey(), &key).ok());
  const auto signature =
      key->SignDigest(base::DigestAlgorithm::kSHA256, Sha256(bytes.substr(0, 16 + body)));
  ASSERT_TRUE(signature.has_value());
  bytes.replace(16 + body, signature->size(), *signature);
  test::WriteFile(dir.Child(kCatalogFileName), bytes);
  Tolvane swapped;
  const OpResult refused = Load(&swapped, dir.path());
  EXPECT_EQ(refused.code, 5);
  EXPECT_TRUE(StartsWith(refused.message, "parse catalog failCatalog.bin: file 0 (\"many.tar\"): "
                                          "member 9001 (\"" + first + "\")"))
      << refused.message;
}

// An updater replaces a loaded package as the host guide says: it moves the
// old files aside (on Windows they are open without write sharing, and a
// file cannot be renamed over an open one) and puts the new release in
// place. The loaded package serves what it loaded; the next load takes the
// new release.
TEST(CatalogPackageTest, AnUpdaterMovesTheOldFilesAsideAndTheNextLoadTakesTheNew) {
  test::ScopedTempDir dir;
  Current().WriteTo(dir.path());
  Tolvane package;
  ASSERT_EQ(Load(&package, dir.path()).code, 0);
  for (const char* name : {kCatalogFileName, "a.tar", "b.tar", "Manifest.xml", "notes.txt"}) {
    std::error_code error;
    fs::rename(dir.Child(name), dir.Child(std::string(name) + ".old"), error);
    ASSERT_FALSE(error) << name << ": " << error.message();
  }
  const Release newer(3);
  newer.WriteTo(dir.path());
  EXPECT_EQ(Read(&package, "big.bin"), Current().big);
  EXPECT_EQ(Read(&package, "b/two"), Current().two);
  package.Unload(ResultCallback());
  ASSERT_EQ(Load(&package, dir.path(), Settings{true, 1, 5}).code, 0);
  EXPECT_EQ(Read(&package, "big.bin"), newer.big);
  EXPECT_EQ(package.GetVersion(), "3.0");
}

}  // namespace
}  // namespace tolvane
