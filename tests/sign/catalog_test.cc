// The catalog document: catalogs written byte by byte here, from the layout
// alone, are read as they say; every fault of a crafted catalog is refused
// with a reason; what SerializeCatalog writes parses back to the same
// content and the same bytes.
#include "sign/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/utf_string_conversions.h"
#include "sign/catalog_format.h"

namespace tolvane {
namespace {

using base::Status;

// --- Catalogs written field by field, checking nothing ----------------------

struct RawMember {
  // Encode writes the name's length in one byte, so 255 is the longest name that survives
  // encoding; the tests go up to 101.
  std::string name;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// One file entry. Only kind 1 is followed by a member list; with another kind Encode ignores
// members and memberCount.
struct RawFile {
  std::string name;
  uint8_t kind = 0;
  uint64_t size = 0;
  // Encode writes the digest without a length, so a string of another size would shift whatever
  // follows it in the body.
  std::string digest = std::string(32, 'd');
  std::vector<RawMember> members;
  int64_t memberCount = -1;  // Written instead of the members' number.
};

// The defaults make a well-formed catalog without files. A test changes one field and encodes the
// result, so a refusal can be traced to that change.
struct RawCatalog {
  std::string magic = "\x89TLVC\r\n\x1a";
  uint32_t version = 1;
  uint32_t chunk = 4096;
  uint64_t sequence = 7;
  std::string uid = "com.example.pkg";
  std::string name = "Example";
  std::string packageVersion = "2.0";
  std::vector<RawFile> files;
  std::string trailing;          // Behind the last file, inside the body.
  uint32_t signatureLength = 4;  // Zero bytes stand in for the signature.
  int64_t bodyLengthDelta = 0;   // Added to the true length in the prologue.
  std::size_t cutBody = 0;       // Bytes dropped from the body's end.
  std::size_t cutAtEnd = 0;      // Bytes dropped from the end.
};

// Appends the low bytes of value, least significant first: Le(0x1234, 2, out) adds 34 and then 12.
// Bits above the width are dropped without notice, so callers keep lengths within their field.
void Le(uint64_t value, int width, std::string* out) {
  for (int i = 0; i < width; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Lays out a 16-byte prologue (8 bytes of magic, then body length and signature length in 4 bytes
// each), the body, and the zero-filled signature. The hashes that belong behind the signature are
// not written. The body is built first because the prologue holds its length.
std::string Encode(const RawCatalog& raw) {
  std::string body;
  Le(raw.version, 4, &body);
  Le(raw.chunk, 4, &body);
  Le(raw.sequence, 8, &body);
  for (const std::string* text : {&raw.uid, &raw.name, &raw.packageVersion}) {
    Le(text->size(), 2, &body);
    body += *text;
  }
  Le(raw.files.size(), 4, &body);
  for (const RawFile& file : raw.files) {
    Le(file.name.size(), 2, &body);
    body += file.name;
    body.push_back(static_cast<char>(file.kind));
    Le(file.size, 8, &body);
    body += file.digest;
    // Kind 2 also stops here, so the case that uses it differs from a plain file in that one byte.
    if (file.kind != 1) continue;
    // Zero is a real override; only a negative memberCount falls back to the true number. The
    // members written below stay the same, so the count can promise more than follows.
    Le(file.memberCount >= 0 ? static_cast<uint64_t>(file.memberCount) : file.members.size(), 4,
       &body);
    for (const RawMember& member : file.members) {
      Le(member.name.size(), 1, &body);
      body += member.name;
      Le(member.offset, 4, &body);
      Le(member.size, 4, &body);
    }
  }
  body += raw.trailing;
  // The cut comes before the length is written, so the prologue agrees with the shortened body and
  // the reader meets the end inside an entry. The min keeps the unsigned subtraction from wrapping
  // below zero.
  body.resize(body.size() - std::min(raw.cutBody, body.size()));
  std::string out = raw.magic;
  // The sum is signed so that a negative delta works: a body of 200 bytes with a delta of -3 is
  // announced as 197. No bytes are added for a positive delta, so an announced 64 MiB costs no
  // memory.
  Le(static_cast<uint64_t>(static_cast<int64_t>(body.size()) + raw.bodyLengthDelta), 4, &out);
  Le(raw.signatureLength, 4, &out);
  out += body;
  out += std::string(raw.signatureLength, '\0');
  // Unlike cutBody, this comes after the prologue is written, so the announced lengths no longer
  // match what is there.
  out.resize(out.size() - std::min(raw.cutAtEnd, out.size()));
  return out;
}

// A manifest and one archive of three members laid out as tar lays them: a
// header block before each member's data, the data padded to 512 bytes.
RawCatalog Typical() {
  RawCatalog raw;
  RawFile manifest;
  manifest.name = "Manifest.xml";
  manifest.size = 120;
  RawFile archive;
  archive.name = "res.tar";
  archive.kind = 1;
  // 10,000 bytes take 20 blocks of 512, or 10,240 bytes. The data therefore ends at 10,752 with
  // padding, and after one header block the next member's data starts at 11,264.
  archive.members = {{"res/big.bin", 512, 10000},  // Three leaves of 4096.
                     {"res/empty", 512 + 10240 + 512, 0},
                     {"res/a.txt", 512 + 10240 + 512 + 512, 1}};
  // This comes to 12,800. The last member's data starts at 11,776 and its block ends at 12,288, so
  // one block stays free behind it.
  archive.size = 512 + 10240 + 512 + 512 + 512 + 512;
  raw.files = {manifest, archive};
  return raw;
}

// What a parsed catalog holds, for comparing two parses: every field, each
// archive's index in order and as its look-ups find it, its first leaves.
std::string Describe(const Catalog& catalog) {
  std::string out = std::to_string(catalog.chunkSize) + " " + std::to_string(catalog.sequence) +
                    " " + catalog.uid + " " + catalog.name + " " + catalog.version + " " +
                    std::to_string(catalog.signedLength) + " " + std::to_string(catalog.length);
  for (const CatalogFile& file : catalog.files) {
    out += "\n" + file.name + " " + std::to_string(file.size) + " " + file.digest + " " +
           std::to_string(file.groupsOffset) + " " + std::to_string(file.leavesOffset) + " " +
           std::to_string(file.totalLeaves) + " leaves";
    for (const uint32_t leaf : file.firstLeaves) out += " " + std::to_string(leaf);
    // A file without an index has no members to list; its line ends after the leaves.
    if (!file.index) continue;
    for (const TarEntry& entry : file.index->entries()) {
      const std::string_view name = file.index->NameOf(entry);
      const TarEntry* found = file.index->Find(name);
      // The entry that Find returns is written as its position in the index, not as an address,
      // because two parses keep their entries in different memory. A name that is not found gives
      // -1, and a look-up that hits the wrong entry gives another number.
      out += "\n  " + std::string(name) + " " + std::to_string(entry.dataOffset) + " " +
             std::to_string(entry.size) + " " +
             std::to_string(found ? found - file.index->entries().data() : -1);
    }
  }
  return out;
}

// Every parse here is made both ways, and they must agree: members decoded
// one by one, and at once, in runs of two on helper threads.
Status Parse(const std::string& bytes, Catalog* catalog) {
  ParseThreads at_once;
  // With a threshold of one and runs of two, even the three members of Typical are split, into
  // runs of two and one, so small catalogs also cross a border between runs.
  at_once.decodedAtOnceFrom = 1;
  at_once.helpers = 3;
  at_once.membersPerRun = 2;
  Catalog parallel;
  const Status parallel_status = internal::ParseCatalogWith(bytes, at_once, &parallel);
  const Status status = internal::ParseCatalogWith(bytes, ParseThreads(), catalog);
  // Comparing the whole text means that both ways must name the same fault with the same numbers,
  // even if helper threads meet a later fault first. EXPECT rather than ASSERT lets the function
  // go on and return its status.
  EXPECT_EQ(parallel_status.ToString(), status.ToString());
  // This runs after failures too. The parallel catalog is new each time while the caller's may
  // hold an earlier parse, so a failed parse has to empty its output for the two to match.
  EXPECT_EQ(Describe(parallel), Describe(*catalog));
  return status;
}

// --- What a catalog says ----------------------------------------------------

TEST(CatalogTest, ReadsWhatAHandWrittenCatalogSays) {
  const RawCatalog raw = Typical();
  const std::string bytes = Encode(raw);
  Catalog catalog;
  ASSERT_TRUE(Parse(bytes, &catalog).ok()) << Parse(bytes, &catalog).ToString();
  EXPECT_EQ(catalog.formatVersion, 1u);
  EXPECT_EQ(catalog.chunkSize, 4096u);
  EXPECT_EQ(catalog.sequence, 7u);
  EXPECT_EQ(catalog.uid, "com.example.pkg");
  EXPECT_EQ(catalog.name, "Example");
  EXPECT_EQ(catalog.version, "2.0");
  ASSERT_EQ(catalog.files.size(), 2u);
  const CatalogFile& manifest = catalog.files[0];
  EXPECT_EQ(manifest.name, "Manifest.xml");
  EXPECT_FALSE(manifest.isArchive);
  EXPECT_EQ(manifest.size, 120u);
  EXPECT_EQ(manifest.digest, std::string(32, 'd'));
  EXPECT_EQ(manifest.index, nullptr);

  const CatalogFile& archive = *catalog.Find("res.tar");
  ASSERT_TRUE(archive.isArchive);
  ASSERT_NE(archive.index, nullptr);
  ASSERT_EQ(archive.index->size(), 3u);
  const TarEntry* big = archive.index->Find("res/big.bin");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->dataOffset, 512u);
  EXPECT_EQ(big->size, 10000);
  EXPECT_EQ(archive.index->NameAt(2), "res/a.txt");
  // Leaves: three for 10,000 bytes, none for the empty member, one for the
  // last; so one group.
  EXPECT_EQ(archive.firstLeaves, (std::vector<uint32_t>{0, 3, 3, 4}));
  // firstLeaves has one entry more than there are members: member i owns the leaves from entry i
  // up to entry i + 1. The empty member has 3 and 3, so none, and the final 4 is the total.
  EXPECT_EQ(archive.LeafCount(), 4u);
  EXPECT_EQ(archive.GroupCount(), 1u);
  // Behind the 4-byte signature: the archive's one group hash, its leaves.
  const int64_t signed_length = static_cast<int64_t>(bytes.size()) - 4;
  EXPECT_EQ(catalog.signedLength, signed_length);
  EXPECT_EQ(archive.groupsOffset, signed_length + 4);
  EXPECT_EQ(archive.leavesOffset, signed_length + 4 + 32);
  // The end lies 164 bytes past the signed part: 4 of signature, 32 for the group hash and 128 for
  // four leaves. None of these hashes are in the parsed bytes, so the offsets come from sizes and
  // counts alone.
  EXPECT_EQ(catalog.length, signed_length + 4 + 32 + 4 * 32);
}

TEST(CatalogTest, PlacesEachArchivesHashesBehindTheOneBefore) {
  RawCatalog raw;
  for (const char* name : {"a.tar", "b.tar"}) {
    RawFile archive;
    archive.name = name;
    archive.kind = 1;
    // Leaves ample room: the last of the 17 members starts at 512 + 16 * 1024 = 16,896. Each
    // member takes 1,024 bytes, a header block and one data block, so they lie back to back.
    archive.size = 1 << 20;
    // 17 one-leaf members: two groups.
    for (uint32_t i = 0; i < 17; ++i)
      archive.members.push_back({"m" + std::to_string(i), 512 + i * 1024, 100});
    raw.files.push_back(archive);
  }
  const std::string bytes = Encode(raw);
  Catalog catalog;
  ASSERT_TRUE(Parse(bytes, &catalog).ok());
  // The encoded bytes already include the signature, so the hashes start right at their end.
  const int64_t tree_start = static_cast<int64_t>(bytes.size());
  const CatalogFile& a = catalog.files[0];
  const CatalogFile& b = catalog.files[1];
  EXPECT_EQ(a.GroupCount(), 2u);
  EXPECT_EQ(a.groupsOffset, tree_start);
  EXPECT_EQ(a.leavesOffset, tree_start + 2 * 32);
  // The first archive's hashes take 2 * 32 + 17 * 32 = 608 bytes, so the second's groups start 608
  // bytes after tree_start.
  EXPECT_EQ(b.groupsOffset, a.leavesOffset + 17 * 32);
  EXPECT_EQ(b.leavesOffset, b.groupsOffset + 2 * 32);
  EXPECT_EQ(catalog.length, b.leavesOffset + 17 * 32);
}

TEST(CatalogTest, TakesTheEdgesOfWhatIsAllowed) {
  struct Case {
    const char* what;
    std::function<void(RawCatalog*)> change;
  };
  // These are the last accepted values of limits whose first refused values appear in the next
  // test, such as 4096 against 4097 bytes of text and 100 against 101 bytes of member name.
  const Case kCases[] = {
      {"no file at all", [](RawCatalog* c) { c->files.clear(); }},
      {"an archive with no member", [](RawCatalog* c) { c->files[1].members.clear(); }},
      {"members back to back", [](RawCatalog* c) {
         // Each start is the lowest one allowed. The first member ends at 1024, and a header puts
         // the next at 1536; its 513 bytes need two blocks, up to 2560, so the third starts at
         // 3072. An empty member takes no data block, which makes the last step just 512.
         c->files[1].members = {{"a", 512, 512}, {"b", 1536, 513}, {"c", 3072, 0}, {"d", 3584, 0}};
       }},
      {"a member ending at the archive's end",
       [](RawCatalog* c) { c->files[1].members = {{"a", 512, 12800 - 512}}; }},
      {"a name of 100 bytes", [](RawCatalog* c) { c->files[1].members[0].name.assign(100, 'n'); }},
      {"a member of 2^31 - 1 bytes", [](RawCatalog* c) {
         // The archive has to grow along with the member, or the member would run past its end.
         // This is also the largest archive size taken, one byte below the refused 4 GiB.
         c->files[1].size = (uint64_t{1} << 32) - 1;
         c->files[1].members = {{"a", 512, 0x7FFFFFFF}};
       }},
      {"the largest chunk", [](RawCatalog* c) { c->chunk = 16 << 20; }},
      {"identity texts of 4096 bytes and empty ones", [](RawCatalog* c) {
         c->uid.assign(4096, 'u');
         c->name.clear();
       }},
      {"a file of 2^62 - 1 bytes", [](RawCatalog* c) { c->files[0].size = (uint64_t{1} << 62) - 1; }},
      {"names in subfolders", [](RawCatalog* c) { c->files[0].name = "data/x/Manifest.xml"; }},
  };
  for (const Case& c : kCases) {
    RawCatalog raw = Typical();
    c.change(&raw);
    Catalog catalog;
    const Status status = Parse(Encode(raw), &catalog);
    EXPECT_TRUE(status.ok()) << c.what << ": " << status.ToString();
  }
}

// --- Refusals ---------------------------------------------------------------

TEST(CatalogTest, RefusesEveryFaultWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(RawCatalog*)> change;
    // Matching the text proves that the intended check refused the catalog. Without it, a case
    // could pass because of some other fault that its change caused.
    const char* reason;  // A part of the status's text.
  };
  const std::string too_long_text(4097, 'x');
  const Case kCases[] = {
      {"another file's first bytes", [](RawCatalog* c) { c->magic = "\x89TLVC\n\n\x1a"; },
       "not a catalog"},
      {"a body over 64 MiB",
       [](RawCatalog* c) { c->bodyLengthDelta = (int64_t{64} << 20) + 1; }, "more than 64 MiB"},
      {"no signature", [](RawCatalog* c) { c->signatureLength = 0; }, "signature of 0 bytes"},
      {"a signature over 1 KiB", [](RawCatalog* c) { c->signatureLength = 1025; },
       "signature of 1025 bytes"},
      {"cut short", [](RawCatalog* c) { c->cutAtEnd = 1; }, "announces"},
      {"a prologue announcing fewer bytes", [](RawCatalog* c) { c->bodyLengthDelta = -3; },
       "announces"},
      {"a body cut inside a member", [](RawCatalog* c) { c->cutBody = 3; },
       "ends inside file 1 (\"res.tar\"): member 2's entry"},
      {"bytes behind the last file", [](RawCatalog* c) { c->trailing = "x"; }, "goes on past"},
      {"format version 2", [](RawCatalog* c) { c->version = 2; }, "format version 2"},
      {"a chunk that is no power of two", [](RawCatalog* c) { c->chunk = 5000; }, "chunk size 5000"},
      {"a chunk below 4 KiB", [](RawCatalog* c) { c->chunk = 2048; }, "chunk size 2048"},
      {"a chunk over 16 MiB", [](RawCatalog* c) { c->chunk = 32 << 20; }, "chunk size"},
      {"a uid that is not UTF-8", [](RawCatalog* c) { c->uid = "\xC3("; }, "uid is not UTF-8"},
      {"a name with a zero byte", [](RawCatalog* c) { c->name = std::string("a\0b", 3); },
       "name holds a zero byte"},
      {"a version too long", [&](RawCatalog* c) { c->packageVersion = too_long_text; },
       "version is longer than 4096"},
      {"an empty file name", [](RawCatalog* c) { c->files[0].name.clear(); }, "empty file name"},
      {"an absolute name", [](RawCatalog* c) { c->files[0].name = "/etc/Manifest.xml"; },
       "empty part"},
      {"a doubled slash", [](RawCatalog* c) { c->files[0].name = "a//Manifest.xml"; }, "empty part"},
      {"a name ending in a slash", [](RawCatalog* c) { c->files[0].name = "Manifest/"; },
       "empty part"},
      {"a .. part", [](RawCatalog* c) { c->files[0].name = "../Manifest.xml"; }, "\"..\" part"},
      {"a . part", [](RawCatalog* c) { c->files[0].name = "./Manifest.xml"; }, "\"..\" part"},
      {"a backslash", [](RawCatalog* c) { c->files[0].name = "a\\Manifest.xml"; }, "backslash"},
      {"a file name that is not UTF-8", [](RawCatalog* c) { c->files[0].name = "M\xFF"; },
       "not UTF-8"},
      {"an overlong UTF-8 form", [](RawCatalog* c) { c->files[0].name = "\xC0\xAF"; },
       "not UTF-8"},
      {"a UTF-8 surrogate", [](RawCatalog* c) { c->files[0].name = "\xED\xA0\x80"; }, "not UTF-8"},
      {"a five-byte lead that decodes in range", [](RawCatalog* c) { c->files[0].name = "\xF8\x90\x80\x80"; },
       "not UTF-8"},
      {"a lead past U+10FFFF", [](RawCatalog* c) { c->files[0].name = "\xF5\x80\x80\x80"; },
       "not UTF-8"},
      {"a zero byte in a file name",
       [](RawCatalog* c) { c->files[0].name = std::string("M\0x", 3); }, "zero byte"},
      {"files out of order", [](RawCatalog* c) { std::swap(c->files[0], c->files[1]); },
       "does not come after"},
      {"a file named twice", [](RawCatalog* c) { c->files[1] = c->files[0]; },
       "does not come after"},
      {"kind 2", [](RawCatalog* c) { c->files[0].kind = 2; }, "neither 0 nor 1"},
      {"an archive without .tar", [](RawCatalog* c) {
         // The new name still sorts after "Manifest.xml", so the order of files is not what gets
         // refused.
         c->files[1].name = "res.bin";
       }, "holds no \".tar\""},
      {"a .tar file not listed as archive", [](RawCatalog* c) {
         // The ".tar" stands in the middle here: the rule looks for it within the name, not just
         // at the end.
         c->files[0].name = "Manifest.tar.xml";
       }, "not listed as an archive"},
      {"an archive of 4 GiB", [](RawCatalog* c) { c->files[1].size = uint64_t{1} << 32; },
       "too large"},
      {"a file of 2^62 bytes", [](RawCatalog* c) { c->files[0].size = uint64_t{1} << 62; },
       "too large"},
      {"a member without name", [](RawCatalog* c) { c->files[1].members[0].name.clear(); },
       "1 to 100 bytes"},
      {"a member name of 101 bytes",
       [](RawCatalog* c) { c->files[1].members[0].name.assign(101, 'n'); }, "1 to 100 bytes"},
      {"a zero byte in a member name",
       [](RawCatalog* c) { c->files[1].members[0].name = std::string("a\0b", 3); },
       "1 to 100 bytes"},
      {"a member of 2^31 bytes", [](RawCatalog* c) {
         // Raised so that the member fits in the archive and its own size is the one thing wrong.
         c->files[1].size = (uint64_t{1} << 32) - 1;
         c->files[1].members = {{"a", 512, 0x80000000u}};
       }, "2^31 bytes or more"},
      {"data off a block boundary", [](RawCatalog* c) { c->files[1].members[0].offset = 513; },
       "not on a 512-byte block"},
      {"data where the first header goes", [](RawCatalog* c) { c->files[1].members[0].offset = 0; },
       "not on a 512-byte block"},
      {"data inside the member before", [](RawCatalog* c) {
         // 512 + 9728 is 10,240, which is a multiple of 512, so alignment is fine and only the
         // overlap is at fault. The 11,264 in the reason is the lowest start allowed: 10,752,
         // where the padded data ends, plus a header.
         c->files[1].members[1].offset = 512 + 9728;  // Inside the first's 10,000 bytes.
       }, "not on a 512-byte block at or after byte 11264"},
      {"no room for a header between two members", [](RawCatalog* c) {
         // 10,752 is exactly where the first member's padded data ends, so nothing overlaps, but
         // the 512 bytes for the header are lacking.
         c->files[1].members[1].offset = 512 + 10240;
       }, "at or after byte 11264"},
      {"members out of archive order", [](RawCatalog* c) {
         // Now the member at 11,776 comes first, and the next one's start at 11,264 lies before
         // it.
         std::swap(c->files[1].members[0], c->files[1].members[2]);
       }, "not on a 512-byte block"},
      {"data past the archive's end", [](RawCatalog* c) { c->files[1].size = 10000; },
       "runs past the archive's 10000 bytes"},
      {"a member count near 2^32 behind seven good members", [](RawCatalog* c) {
         // Makes room for four more members, whose data starts at 12,800 and beyond, past the
         // 12,800 bytes of the typical archive.
         c->files[1].size = 1 << 20;
         for (uint32_t i = 0; i < 4; ++i)
           c->files[1].members.push_back({"n" + std::to_string(i), 12800 + 512 * i, 0});
         // The three typical members and the four added ones are numbered 0 to 6, so the reader
         // runs out of bytes at member 7. In runs of two that is the second half of a run whose
         // first half is good.
         c->files[1].memberCount = 0xFFFFFFFF;
       }, "member 7's entry"},
      {"a member named twice",
       [](RawCatalog* c) { c->files[1].members[2].name = "res/big.bin"; },
       "a name that an earlier member has"},
  };
  for (const Case& c : kCases) {
    // Each case starts from a new catalog, so changes do not add up.
    RawCatalog raw = Typical();
    c.change(&raw);
    Catalog catalog;
    const Status status = Parse(Encode(raw), &catalog);
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_NE(status.ToString().find(c.reason), std::string::npos)
        << c.what << ": " << status.ToString();
    // The fault often sits behind entries that were already read, such as one in the second file;
    // those must not be left in the output either.
    EXPECT_TRUE(catalog.files.empty()) << c.what;
  }
}

// A member count of four billion in a body of a few bytes is refused at the
// body's end; the parse asks for no memory the body cannot back.
TEST(CatalogTest, AHugeMemberCountEndsAtTheBodysEnd) {
  RawCatalog raw = Typical();
  // Keeps the manifest and drops the typical archive, so that the archive added below, which has
  // no members, ends the body with its count.
  raw.files.resize(1);
  RawFile archive;
  archive.name = "z.tar";
  archive.kind = 1;
  archive.size = 1 << 20;
  raw.files.push_back(archive);
  std::string bytes = Encode(raw);
  // The member count is the archive entry's last four bytes, just before
  // the signature.
  const std::size_t count_at = bytes.size() - raw.signatureLength - 4;
  // Sets the count to 4,294,967,295. The lengths in the prologue stay true, so the refusal has to
  // come from reading the members, and already at the first one.
  for (int i = 0; i < 4; ++i) bytes[count_at + i] = '\xff';
  Catalog catalog;
  const Status status = Parse(bytes, &catalog);
  EXPECT_NE(status.ToString().find("member 0's entry"), std::string::npos) << status.ToString();
}

TEST(CatalogTest, PrologueAloneIsCheckedBeforeAnythingElseIsRead) {
  const std::string bytes = Encode(Typical());
  CatalogPrologue prologue;
  // These 16 bytes announce a body that is not passed along. Success shows that this step judges
  // the prologue by itself and leaves the total length to the full parse.
  ASSERT_TRUE(ParseCatalogPrologue(bytes.substr(0, 16), &prologue).ok());
  EXPECT_EQ(prologue.bodyLength, bytes.size() - 16 - 4);
  EXPECT_EQ(prologue.signatureLength, 4u);
  EXPECT_NE(ParseCatalogPrologue(bytes.substr(0, 15), &prologue).ToString().find("fewer than"),
            std::string::npos);
  // The first call had filled this in, so zero shows that a failed call resets its output instead
  // of leaving old lengths behind.
  EXPECT_EQ(prologue.bodyLength, 0u);
}

// --- Order ------------------------------------------------------------------

TEST(CatalogTest, OrdersNamesAsUtf16CodeUnitsDo) {
  // ASCII, capitals first, a prefix first, U+FFFD beside U+1F600 (whose
  // UTF-16 starts with a surrogate, below U+E000, while its UTF-8 sorts
  // above), two names past U+FFFF, a name with U+00E9.
  std::vector<std::string> names = {"b", "B", "a", "ab", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
                                    "\xF0\x9F\x98\x81", "\xC3\xA9", "\xEE\x80\x80", "z"};
  // The reference order: the names are converted and compared unit by unit. As no two names are
  // equal, there is just one sorted result, and the two lists can be compared directly.
  std::vector<std::string> by_units = names;
  std::sort(by_units.begin(), by_units.end(), [](const std::string& x, const std::string& y) {
    return base::SysUTF8ToWide(x) < base::SysUTF8ToWide(y);
  });
  std::vector<std::string> by_catalog = names;
  std::sort(by_catalog.begin(), by_catalog.end(), ComesBeforeInUtf16);
  EXPECT_EQ(by_catalog, by_units);
  // The case that byte order gets wrong.
  EXPECT_TRUE(ComesBeforeInUtf16("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"));
  // A name must not come before itself; std::sort needs such a strict order from its comparison.
  EXPECT_FALSE(ComesBeforeInUtf16("a", "a"));

  RawCatalog raw;
  RawFile first, second;
  // U+1F600 starts with the unit D83D, below FFFD, so this name goes first, although its first
  // UTF-8 byte F0 is above EF.
  first.name = "\xF0\x9F\x98\x80.txt";
  second.name = "\xEF\xBF\xBD.txt";
  raw.files = {first, second};
  Catalog catalog;
  EXPECT_TRUE(Parse(Encode(raw), &catalog).ok());
  std::swap(raw.files[0], raw.files[1]);
  // The catalog still holds the files of the parse before, so the comparison inside Parse also
  // checks that a failure clears a used output.
  EXPECT_FALSE(Parse(Encode(raw), &catalog).ok());
}

// --- Writing ------------------------------------------------------------------

CatalogContent TypicalContent() {
  CatalogContent content;
  content.chunkSize = 8192;
  // All eight bytes differ and the top bit is set, so a swapped byte order, a field cut short or a
  // signed conversion would change the value read back.
  content.sequence = 0xFEDCBA9876543210ull;
  content.uid = "com.example.\xC3\xA9";
  content.name = "Name";
  content.version = "1.2.3";
  CatalogEntry manifest;
  manifest.name = "Manifest.xml";
  manifest.size = 77;
  // The two files get different digests, so a mix-up between them shows in the comparison.
  manifest.digest = std::string(32, '\x01');
  CatalogEntry archive;
  archive.name = "data/res.tar";
  archive.isArchive = true;
  archive.size = 1 << 20;
  archive.digest = std::string(32, '\x02');
  // 20,000 bytes pad to 40 blocks, or 20,480, so the second member's data starts at 21,504, the
  // first place the layout allows.
  archive.members = {{"x", 512, 20000}, {"y/z", 512 + 20480 + 512, 5}};
  content.files = {manifest, archive};
  return content;
}

// Compares field by field, with files and members in order. The counts are compared before the
// loops, so indexing b by a's positions stays within its bounds.
bool SameContent(const CatalogContent& a, const CatalogContent& b) {
  if (a.chunkSize != b.chunkSize || a.sequence != b.sequence || a.uid != b.uid ||
      a.name != b.name || a.version != b.version || a.files.size() != b.files.size())
    return false;
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const CatalogEntry& x = a.files[i];
    const CatalogEntry& y = b.files[i];
    if (x.name != y.name || x.isArchive != y.isArchive || x.size != y.size ||
        x.digest != y.digest || x.members.size() != y.members.size())
      return false;
    for (std::size_t j = 0; j < x.members.size(); ++j)
      if (x.members[j].name != y.members[j].name ||
          x.members[j].dataOffset != y.members[j].dataOffset ||
          x.members[j].size != y.members[j].size)
        return false;
  }
  return true;
}

TEST(CatalogTest, WhatIsWrittenReadsBackAsItWasGiven) {
  const CatalogContent content = TypicalContent();
  std::string bytes;
  ASSERT_TRUE(SerializeCatalog(content, 256, &bytes).ok());
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89TLVC\r\n\x1a", 8));
  Catalog catalog;
  // SerializeCatalog is told the signature's length but writes only the prologue and the body. The
  // filler supplies the 256 announced bytes, without which the parse would refuse the catalog as
  // cut short.
  ASSERT_TRUE(Parse(bytes + std::string(256, 's'), &catalog).ok());
  EXPECT_EQ(catalog.signedLength, static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(SameContent(ContentOf(catalog), content));
  std::string again;
  ASSERT_TRUE(SerializeCatalog(ContentOf(catalog), 256, &again).ok());
  // Equal bytes say more than equal content: the same content has a single written form, so
  // nothing is lost or rearranged on the way through the parser.
  EXPECT_EQ(again, bytes);
}

TEST(CatalogTest, WritesNothingThatWouldNotReadBack) {
  struct Case {
    const char* what;
    std::function<void(CatalogContent*)> change;
  };
  // Some lengths here do not fit their fields: 70,000 in two bytes would become 4,464, and 300 in
  // one byte would become 44. They must be refused, as writing the wrapped length would give a
  // catalog that reads differently.
  const Case kCases[] = {
      {"a uid over 4096 bytes", [](CatalogContent* c) { c->uid.assign(70000, 'u'); }},
      {"a digest of 20 bytes", [](CatalogContent* c) { c->files[0].digest.resize(20); }},
      {"a member name of 300 bytes",
       [](CatalogContent* c) { c->files[1].members[0].name.assign(300, 'n'); }},
      {"a file name of 70000 bytes", [](CatalogContent* c) { c->files[0].name.assign(70000, 'f'); }},
      {"files out of order", [](CatalogContent* c) { std::swap(c->files[0], c->files[1]); }},
      {"overlapping members", [](CatalogContent* c) { c->files[1].members[1].dataOffset = 1024; }},
      {"a chunk of 1000 bytes", [](CatalogContent* c) { c->chunkSize = 1000; }},
  };
  for (const Case& c : kCases) {
    CatalogContent content = TypicalContent();
    c.change(&content);
    // Filled beforehand, so the check for an empty string shows that a failed call clears old
    // output and leaves no half-written catalog.
    std::string bytes = "old";
    EXPECT_FALSE(SerializeCatalog(content, 256, &bytes).ok()) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tolvane
