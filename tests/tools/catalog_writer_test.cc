// Catalogs written for package folders: read back by the library's own
// reader, they name every file with its size and digest, index each archive
// as the library indexes it, and carry trees that check every member.
// Also the reader's refusals of catalog files changed after signing.
#include "authoring/catalog_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/key_pair.h"
#include "authoring/rsa_private_key.h"
#include "authoring/tar_writer.h"
#include "base/file.h"
#include "base/rsa_sign_verify.h"
#include "base/sha256.h"
#include "sign/archive_hash_tree.h"
#include "sign/catalog_file.h"
#include "sign/signing_key.h"
#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "support/test_package.h"
#include "tar/tar_archive.h"

namespace tolvane {
namespace {

using authoring::CatalogSpec;
using authoring::KeyPair;
using authoring::RsaPrivateKey;
using base::Status;

// Bytes fixed by size and seed, so a failure repeats. Since i * 31 modulo 256 repeats every 256
// bytes, it alone would make all 4 KiB chunks equal; i / 997 sets them apart. At 4096 it adds 4,
// at 8192 it adds 8, so a chunk served in place of another shows up.
std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 + i / 997);
  return bytes;
}

// Holds a package folder built anew for each test, the spec that describes it and two key pairs
// shared by the whole suite. Tests write a catalog with key_ and read it back through Read;
// other_keys_ is there to be the wrong key.
class CatalogWriterTest : public testing::Test {
 protected:
  // Generating RSA keys is slow, so it is done once for the suite. The tests share the pairs and
  // must not change them.
  static void SetUpTestSuite() {
    keys_ = authoring::GenerateKeyPair();
    other_keys_ = authoring::GenerateKeyPair();
  }
  static void TearDownTestSuite() {
    keys_.reset();
    other_keys_.reset();
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference both
    // optionals without a check of their own.
    ASSERT_TRUE(keys_ && other_keys_);
    ASSERT_TRUE(RsaPrivateKey::Load(keys_->privateKeyPem, &key_).ok());
    // An archive with what the index leaves out (a folder entry, a second
    // member of a name) and a member of 18 chunks of 4 KiB.
    authoring::TarWriter res;
    res.AddEntry("img/", '5');
    // 70000 bytes are 17 full chunks of 4096 (69632) and a last one of 368, so reading this member
    // crosses chunk borders and ends in a partial chunk.
    res.AddFile("img/big.bin", Pattern(70000, 'b'));
    res.AddFile("img/empty", "");
    res.AddFile("a.txt", "first");
    res.AddFile("a.txt", "second of the name");
    test::WriteFile(dir_.Child("res.tar"), res.Finish());
    test::WriteFile(dir_.Child("data/more.tar"), test::MakeTar({{"x", "more"}}));
    test::WriteFile(dir_.Child("Manifest.xml"), test::MakeManifest("com.example.c", "C", "3"));
    test::WriteFile(dir_.Child("notes.txt"), "notes\n");
    // These values appear again as literals in the command line of the test that runs the
    // documented script. Change them in both places.
    spec_.uid = "com.example.c";
    spec_.name = "C";
    spec_.version = "3";
    spec_.sequence = 42;
    spec_.chunkSize = 4096;
    // Deliberately not in sorted order: the first test expects the catalog to sort the names
    // itself.
    spec_.files = {"res.tar", "notes.txt", "Manifest.xml", "data/more.tar"};
  }

  std::filesystem::path CatalogPath() const { return dir_.Child("Catalog.bin"); }

  // Reads Catalog.bin with the RSA check the library uses, but with a public key of the caller's
  // choice in place of the built-in one. The file is open only during the call, so a test can
  // write the catalog again right after it.
  CatalogRefusal Read(const std::string& public_pem, CatalogCheck check, Catalog* catalog,
                      Status* why) const {
    const base::File file(test::ToFilePath(CatalogPath()));
    return internal::ReadCatalogWith(&CRSASignVerfy::RSAVerify, public_pem, file, check,
                                     catalog, why);
  }

  static std::optional<KeyPair> keys_;
  static std::optional<KeyPair> other_keys_;
  test::ScopedTempDir dir_;
  std::unique_ptr<RsaPrivateKey> key_;
  CatalogSpec spec_;
};

std::optional<KeyPair> CatalogWriterTest::keys_;
std::optional<KeyPair> CatalogWriterTest::other_keys_;

TEST_F(CatalogWriterTest, WritesACatalogThatNamesAndChecksEveryFile) {
  // Comparing the text instead of calling ok() makes a failure print the reason.
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), spec_, *key_).ToString(), "OK");
  Catalog catalog;
  Status why;
  ASSERT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kSignature, &catalog, &why),
            CatalogRefusal::kNone)
      << why.ToString();
  EXPECT_EQ(catalog.uid, "com.example.c");
  EXPECT_EQ(catalog.version, "3");
  EXPECT_EQ(catalog.sequence, 42u);
  EXPECT_EQ(catalog.chunkSize, 4096u);
  std::vector<std::string> names;
  for (const CatalogFile& file : catalog.files) names.push_back(file.name);
  // Byte order, in which capitals come before small letters: that puts Manifest.xml ahead of
  // data/more.tar.
  EXPECT_EQ(names, (std::vector<std::string>{"Manifest.xml", "data/more.tar", "notes.txt",
                                             "res.tar"}));

  const CatalogFile* notes = catalog.Find("notes.txt");
  EXPECT_FALSE(notes->isArchive);
  EXPECT_EQ(notes->size, 6u);
  EXPECT_EQ(notes->digest, base::SHA256HashString("notes\n"));

  // Each archive: the members the library indexes, and a tree that serves
  // each of them as the archive holds it.
  auto catalog_file = std::make_shared<base::File>(test::ToFilePath(CatalogPath()));
  for (const char* name : {"res.tar", "data/more.tar"}) {
    CatalogFile* file = nullptr;
    for (CatalogFile& f : catalog.files)
      if (f.name == name) file = &f;
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->isArchive);
    TarArchive archive;
    ASSERT_TRUE(archive.Open(dir_.Child(name).u8string(), TarArchive::kRegularFileMask));
    EXPECT_EQ(file->size, std::filesystem::file_size(dir_.Child(name)));
    // Fatal, because the loop below uses the archive's positions to index the catalog's entries.
    ASSERT_EQ(file->index->size(), archive.MemberCount()) << name;
    std::unique_ptr<ArchiveHashTree> tree;
    ASSERT_TRUE(ArchiveHashTree::Load(catalog_file, catalog.chunkSize, file,
                                      ArchiveHashTree::Trust::kEveryRead, &tree)
                    .ok());
    const base::File data(test::ToFilePath(dir_.Child(name)));
    for (std::size_t i = 0; i < archive.MemberCount(); ++i) {
      const std::string_view member = archive.NameAt(i);
      EXPECT_EQ(file->index->NameAt(i), member);
      const TarEntry& entry = file->index->entries()[i];
      std::string expected, got;
      // The same member by two routes: by name through the tar reader, and by position through the
      // hash tree, with the offset and size the catalog recorded. They agree only if index,
      // offsets and hashes all describe the same bytes, which for a.txt also means the same one of
      // its two entries.
      ASSERT_TRUE(archive.ReadMember(*archive.Find(member), &expected));
      ASSERT_TRUE(tree->ReadMember(data, static_cast<uint32_t>(i), entry.dataOffset,
                                   static_cast<uint32_t>(entry.size), &got)
                      .ok())
          << member;
      EXPECT_EQ(got, expected) << member;
    }
  }
  // The index keeps the archive's order; sorted by name, a.txt would come first. Five entries were
  // written: the folder drops out and the two called a.txt count once, which leaves three.
  EXPECT_EQ(catalog.Find("res.tar")->index->NameAt(0), "img/big.bin");
  EXPECT_EQ(catalog.Find("res.tar")->index->size(), 3u);  // No folder, one a.txt.
}

TEST_F(CatalogWriterTest, RefusesWhatACatalogCannotSay) {
  struct Case {
    const char* what;
    std::function<void(CatalogSpec*)> change;
    const char* reason;
  };
  // Each change spoils a copy of the valid spec in one way, and the reason is a part of the
  // message that only the intended refusal should give.
  const Case kCases[] = {
      {"a name twice", [](CatalogSpec* s) { s->files.push_back("notes.txt"); }, "named twice"},
      {"SIGN.json", [](CatalogSpec* s) { s->files.push_back("SIGN.json"); }, "neither itself"},
      {"the catalog", [](CatalogSpec* s) { s->files.push_back("Catalog.bin"); },
       "neither itself"},
      {"a missing file", [](CatalogSpec* s) { s->files.push_back("gone.txt"); }, "gone.txt"},
      {"an archive the library cannot index",
       [](CatalogSpec* s) { s->files.push_back("bad.tar"); }, "bad.tar: not an archive"},
      {"an unsafe name", [](CatalogSpec* s) { s->files.push_back("a/../notes.txt"); },
       "\"..\" part"},
      {"a chunk size that is no power of two", [](CatalogSpec* s) { s->chunkSize = 5000; },
       "chunk size 5000"},
  };
  std::string header = authoring::MakeTarHeader("x", '0', 1);
  // Offset 148 is where a tar header's checksum starts, in octal. A leading 7 in six digits means
  // at least 229376, while 512 bytes of 255 add up to only 130560, so it cannot match by chance.
  header[148] = '7';  // The checksum no longer matches.
  // The file lies in the folder during all the cases, but only the one that adds it to the spec's
  // files is refused for it.
  test::WriteFile(dir_.Child("bad.tar"), header + std::string(512, 'x'));
  for (const Case& c : kCases) {
    CatalogSpec spec = spec_;
    c.change(&spec);
    // Starts non-empty so that the check below proves a failed build clears the output, leaving no
    // stale bytes for a caller to use.
    std::string bytes = "old";
    const Status status = authoring::BuildCatalog(dir_.path(), spec, *key_, &bytes);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_NE(status.ToString().find(c.reason), std::string::npos)
        << c.what << ": " << status.ToString();
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

TEST_F(CatalogWriterTest, AFailedWriteLeavesTheOldCatalog) {
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), spec_, *key_).ToString(), "OK");
  const std::string before = test::ReadFile(CatalogPath());
  CatalogSpec broken = spec_;
  broken.files.push_back("gone.txt");
  EXPECT_FALSE(authoring::WriteCatalog(dir_.path(), broken, *key_).ok());
  EXPECT_EQ(test::ReadFile(CatalogPath()), before);
  // The name with .new is the one checked for leftovers: a failed write must leave neither a
  // changed catalog nor a partial one beside it.
  EXPECT_FALSE(std::filesystem::exists(dir_.Child("Catalog.bin.new")));
  // A new sequence number tells the replaced catalog from the old one, which held 42. It also
  // shows that the failure before it does not block a later write.
  CatalogSpec next = spec_;
  next.sequence = 43;
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), next, *key_).ToString(), "OK");
  Catalog catalog;
  Status why;
  ASSERT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kSignature, &catalog, &why),
            CatalogRefusal::kNone);
  EXPECT_EQ(catalog.sequence, 43u);
}

// The reader, on catalog files changed after they were written.
TEST_F(CatalogWriterTest, TheReaderRefusesACatalogChangedAfterSigning) {
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), spec_, *key_).ToString(), "OK");
  const std::string good = test::ReadFile(CatalogPath());
  // Offset 24 holds the low byte of the sequence number. Flipping its lowest bit turns 42 into 43,
  // a value that is still well formed, so only the signature can give the change away.
  const std::size_t sequence_at = 16 + 8;  // Behind the prologue, version, chunk.
  struct Case {
    const char* what;
    std::function<void(std::string*)> change;
    CatalogRefusal refusal;
    const char* reason;
  };
  // Damage to the layout is to be reported as malformed, not as a bad signature. For the cap, byte
  // 11 counts units of 16 MiB in the body's length, so 0x04 there makes 64 MiB, and the lower
  // bytes of the real length push it over. The last two length cases leave prologue, body and
  // signature as they were: one hash byte too few or too many must be noticed from the file's
  // size.
  const Case kCases[] = {
      {"as written", [](std::string*) {}, CatalogRefusal::kNone, ""},
      {"a sequence number raised", [&](std::string* b) { (*b)[sequence_at] ^= 0x01; },
       CatalogRefusal::kBadSignature, "signature"},
      {"the prologue's mark", [](std::string* b) { (*b)[1] = 't'; }, CatalogRefusal::kMalformed,
       "not a catalog"},
      {"a body over the cap", [](std::string* b) { (*b)[11] = 0x04; },
       CatalogRefusal::kMalformed, "more than 64 MiB"},
      {"cut inside its prologue", [](std::string* b) { b->resize(10); },
       CatalogRefusal::kMalformed, "fewer than its 16-byte prologue"},
      {"cut inside its body", [](std::string* b) { b->resize(100); },
       CatalogRefusal::kMalformed, "cut short"},
      {"cut inside its hashes", [](std::string* b) { b->pop_back(); },
       CatalogRefusal::kMalformed, "call for"},
      {"a byte added", [](std::string* b) { b->push_back('x'); }, CatalogRefusal::kMalformed,
       "call for"},
      {"empty", [](std::string* b) { b->clear(); }, CatalogRefusal::kMalformed, "fewer than"},
  };
  for (const Case& c : kCases) {
    std::string bytes = good;
    c.change(&bytes);
    test::WriteFile(CatalogPath(), bytes);
    Catalog catalog;
    Status why;
    EXPECT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kSignature, &catalog, &why), c.refusal)
        << c.what << ": " << why.ToString();
    EXPECT_NE(why.ToString().find(c.reason), std::string::npos) << c.what << ": " << why.ToString();
    // A refused catalog must hand out no files, so that a caller who overlooks the result has
    // nothing to work with. Each round uses a fresh Catalog, so no files from an earlier one can
    // hide a miss.
    EXPECT_EQ(catalog.files.empty(), c.refusal != CatalogRefusal::kNone) << c.what;
  }

  // The signature: of another key, or changed, fails; with checks off the
  // body is read all the same.
  std::string changed = good;
  changed[sequence_at] ^= 0x01;
  test::WriteFile(CatalogPath(), changed);
  Catalog catalog;
  Status why;
  EXPECT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kNone, &catalog, &why),
            CatalogRefusal::kNone);
  EXPECT_EQ(catalog.sequence, 43u);
  // The untouched bytes go back first, so the refusal that follows comes from the other key alone.
  test::WriteFile(CatalogPath(), good);
  EXPECT_EQ(Read(other_keys_->publicKeyPem, CatalogCheck::kSignature, &catalog, &why),
            CatalogRefusal::kBadSignature);
  // This read is needed for signedLength, the place where the signed bytes end and the signature
  // starts.
  Catalog parsed;
  ASSERT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kSignature, &parsed, &why),
            CatalogRefusal::kNone);
  std::string bad_signature = good;
  // Seven bytes into the signature: the signed part stays as written, and only the signature
  // itself is wrong.
  bad_signature[static_cast<std::size_t>(parsed.signedLength) + 7] ^= 0x40;
  test::WriteFile(CatalogPath(), bad_signature);
  EXPECT_EQ(Read(keys_->publicKeyPem, CatalogCheck::kSignature, &catalog, &why),
            CatalogRefusal::kBadSignature);
}

// A file that was never opened is told apart from one with bad content: an empty but readable file
// counts as malformed in the test above, this one as unreadable.
TEST_F(CatalogWriterTest, TheReaderSaysWhenTheFileCannotBeRead) {
  const base::File not_open;
  Catalog catalog;
  Status why;
  EXPECT_EQ(internal::ReadCatalogWith(&CRSASignVerfy::RSAVerify, keys_->publicKeyPem,
                                      not_open, CatalogCheck::kSignature, &catalog, &why),
            CatalogRefusal::kUnreadable);
  EXPECT_FALSE(why.ok());
}

// With the key the build embeds: a catalog that the development key signed
// passes exactly when that is the key.
TEST_F(CatalogWriterTest, TheBuiltInKeyChecksCatalogsItSigned) {
  // ReadCatalog takes no key and uses the embedded one, so this test can only sign for it when
  // that is the development key.
  if (PackageSigningKey() != test::DevelopmentPublicKey())
    GTEST_SKIP() << "this build embeds another key than the development key";
  std::unique_ptr<RsaPrivateKey> development;
  ASSERT_TRUE(RsaPrivateKey::Load(test::DevelopmentPrivateKey(), &development).ok());
  // Each check through a file of its own, closed before the catalog is
  // written again (a file that is open cannot be renamed over everywhere).
  const auto read_with_built_in_key = [this](Status* why) {
    const base::File file(test::ToFilePath(CatalogPath()));
    Catalog catalog;
    return ReadCatalog(file, CatalogCheck::kSignature, &catalog, why);
  };
  Status why;
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), spec_, *development).ToString(), "OK");
  EXPECT_EQ(read_with_built_in_key(&why), CatalogRefusal::kNone) << why.ToString();
  // Same folder and same spec, signed by the suite's generated key: the signer is all that differs
  // from the catalog accepted just before.
  ASSERT_EQ(authoring::WriteCatalog(dir_.path(), spec_, *key_).ToString(), "OK");
  EXPECT_EQ(read_with_built_in_key(&why), CatalogRefusal::kBadSignature);
}

#if !defined(_WIN32)
// The script in docs/package-format.md, run on the same folder with the
// development key, gives the very bytes the writer gives: the document
// describes what the code writes.
TEST_F(CatalogWriterTest, TheFormatDocumentsScriptWritesTheSameCatalog) {
  // The shell reports a missing program with a non-zero status, so a machine without these tools
  // skips the test instead of failing it.
  if (std::system("python3 -c 'import hashlib' >/dev/null 2>&1") != 0 ||
      std::system("openssl version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3 or openssl";
  const std::string doc = test::ReadFile(test::SourcePath("docs/package-format.md"));
  // The heading is the anchor for the search, and the first python block after it is taken as the
  // script. Renaming the heading, or putting another python block ahead of the script, breaks this
  // test.
  const std::size_t section = doc.find("### Making a catalog by hand");
  ASSERT_NE(section, std::string::npos);
  const std::size_t start = doc.find("```python\n", section);
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its newline is 10 characters long. The script ends at the next fence,
  // so it cannot contain three backquotes itself.
  const std::size_t end = doc.find("```", start + 10);
  // A folder apart from the package, so that the script does not become one of the files beside
  // the ones it catalogs.
  test::ScopedTempDir scripts;
  test::WriteFile(scripts.Child("make_catalog.py"), doc.substr(start + 10, end - start - 10));

  const std::string key = test::SourcePath("keys/development/package-signing-dev.key.pem").string();
  // The arguments repeat the spec from SetUp: uid, name, version, sequence and chunk size. No file
  // list is passed, so the script has to arrive at the same files without one.
  const std::string command = "python3 '" + scripts.Child("make_catalog.py").string() + "' '" +
                              dir_.path().string() + "' '" + key +
                              "' com.example.c C 3 42 4096";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string by_hand = test::ReadFile(CatalogPath());

  std::unique_ptr<RsaPrivateKey> development;
  ASSERT_TRUE(RsaPrivateKey::Load(test::DevelopmentPrivateKey(), &development).ok());
  std::string written;
  // Builds in memory from the same folder and key, leaving the script's Catalog.bin alone. Equal
  // bytes also require a signature that comes out the same each time for the same key and input.
  ASSERT_TRUE(authoring::BuildCatalog(dir_.path(), spec_, *development, &written).ok());
  EXPECT_EQ(by_hand.size(), written.size());
  // A plain comparison, because EXPECT_EQ would print both binary catalogs on a mismatch. The
  // sizes above give a first hint instead.
  EXPECT_TRUE(by_hand == written) << "the documented script and the writer disagree";
}
#endif

}  // namespace
}  // namespace tolvane
