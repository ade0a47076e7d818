// Checks TarArchive against archives written by other tar implementations
// (and their hostile cases), each with the index it should give. The corpus
// lives outside the tree; its folder is fixed at configure time.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tar/tar_archive.h"

#ifndef TOLVANE_PEER_TAR_CORPUS_DIR
#error "TOLVANE_PEER_TAR_CORPUS_DIR must name the corpus folder"
#endif

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Archives where the reader and the corpus's index differ on a rule rather
// than through a fault, with why. They are still opened and checked for
// crashes, but their mismatches are not failures.
const std::map<std::string, std::string>& KnownDifferences() {
  // The table is empty, so each mismatch counts as a failure. An entry would map an archive's file
  // name, with its ".tar", to the reason printed with it. The map is never deleted, so no
  // destructor runs at exit.
  static const auto* const known = new std::map<std::string, std::string>{};
  return *known;
}

// Gives two lower-case digits per byte. The loop variable is unsigned because a negative char
// would shift to a negative index into kDigits; byte 0xe9 gives "e9".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0xf]);
  }
  return hex;
}

// Accepts digits of either case; "4a" gives 4 * 16 + 10 = 74, the letter J. An empty text is a
// valid empty name. On a bad digit, `*bytes` keeps what was decoded before it, so callers must
// look at the result first.
bool Unhex(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The digest comes back in lower case and is compared as text, so the corpus must write its own in
// lower case too. The text returned on failure equals no digest, and so shows up as a mismatch
// instead of passing.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool ok = context != nullptr &&
                  EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, data.data(), data.size()) == 1 &&
                  EVP_DigestFinal_ex(context, digest, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) return "<sha256 failed>";
  return Hex(std::string(reinterpret_cast<const char*>(digest), length));
}

// Binary mode keeps line ends as they are in the file. An empty file gives an empty text, which
// ParseExpected then turns down as no JSON.
bool ReadWholeFile(const fs::path& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

// The size is compared with the one the reader indexed. Without a sha256, the corpus says that the
// member's data runs past the end of the file, and a failed read is then no mismatch.
struct ExpectedMember {
  std::string name;  // Raw bytes.
  int64_t size = 0;
  bool has_sha256 = false;
  std::string sha256;
};

// The members stay empty when the archive is not expected to open.
struct Expected {
  bool open = false;
  std::vector<ExpectedMember> members;
};

// Reads the normative part of an expected file; false with `*why` when it
// does not have the shape this test relies on.
bool ParseExpected(const std::string& json, Expected* expected,
                   std::string* why) {
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  if (document.HasParseError()) {
    *why = std::string("JSON error: ") +
           rapidjson::GetParseError_En(document.GetParseError());
    return false;
  }
  // Each test guards the one behind it: RapidJSON's operator[] and typed getters need the member
  // to exist and to have that type.
  if (!document.IsObject() || !document.HasMember("open") ||
      !document["open"].IsBool()) {
    *why = "no boolean 'open'";
    return false;
  }
  expected->open = document["open"].GetBool();
  // An archive that must not open needs no member list, so a missing one is no error here.
  if (!expected->open) return true;
  if (!document.HasMember("members") || !document["members"].IsArray()) {
    *why = "open but no 'members' array";
    return false;
  }
  for (const auto& item : document["members"].GetArray()) {
    ExpectedMember member;
    // Unhex sits inside the chain and fills in the name as it checks it. An IsInt64 size may still
    // be negative; it would simply differ from the indexed one.
    if (!item.IsObject() || !item.HasMember("name_hex") ||
        !item["name_hex"].IsString() ||
        !Unhex(item["name_hex"].GetString(), &member.name) ||
        !item.HasMember("size") || !item["size"].IsInt64() ||
        !item.HasMember("sha256")) {
      *why = "a member without name_hex, size or sha256";
      return false;
    }
    member.size = item["size"].GetInt64();
    const auto& sha = item["sha256"];
    if (sha.IsString()) {
      member.has_sha256 = true;
      member.sha256 = sha.GetString();
    } else if (!sha.IsNull()) {
      *why = "a member whose sha256 is neither a string nor null";
      return false;
    }
    expected->members.push_back(std::move(member));
  }
  return true;
}

// What ReadMember did for members whose data runs past the end of the file.
struct TruncatedReads {
  int failed = 0;
  // Counts members, not bytes; the byte counts are in the lines of returned_in.
  int returned_bytes = 0;
  std::vector<std::string> returned_in;  // "archive: name (n bytes)".
};

// Compares one archive's index with its expected file; each difference is
// one line in `*mismatches`.
void CheckArchive(const fs::path& tar_path, const Expected& expected,
                  std::vector<std::string>* mismatches,
                  TruncatedReads* truncated) {
  const std::string archive_name = tar_path.filename().string();
  const auto mismatch = [&](const std::string& field,
                            const std::string& want, const std::string& got) {
    mismatches->push_back(archive_name + ": " + field + ": expected " + want +
                          ", got " + got);
  };

  // The package loader indexes regular files only, as does the corpus.
  TarArchive archive;
  // A failed Open can still leave members indexed, but only its result and the reason are compared
  // in that case.
  const bool opened =
      archive.Open(tar_path.string(), TarArchive::kRegularFileMask);
  if (opened != expected.open) {
    mismatch("open", expected.open ? "true" : "false",
             std::string(opened ? "true" : "false") + " (" +
                 archive.open_status().ToString() + ")");
  }
  // Member lists are compared only where both sides say the archive opens.
  if (!opened || !expected.open) return;

  // The map keeps one entry per name, so a name visited twice would make it smaller than
  // MemberCount.
  std::map<std::string, int64_t> indexed;
  archive.ForEachMember([&](std::string_view name, const TarEntry& entry) {
    indexed.emplace(std::string(name), entry.size);
  });
  if (archive.MemberCount() != indexed.size()) {
    mismatch("member count", std::to_string(indexed.size()) + " distinct",
             std::to_string(archive.MemberCount()) + " indexed");
  }

  // Serves only to find indexed names that the corpus does not list; the opposite case, a listed
  // name that is not indexed, is found in the loop over the expected members. The pointers stay
  // valid because `expected` outlives the map.
  std::map<std::string, const ExpectedMember*> wanted;
  for (const ExpectedMember& member : expected.members)
    wanted.emplace(member.name, &member);
  for (const auto& [name, size] : indexed) {
    if (wanted.count(name) == 0)
      mismatch("name", "not indexed", "indexed " + Hex(name));
  }

  for (const ExpectedMember& member : expected.members) {
    const std::string label = "member " + Hex(member.name);
    const TarEntry* entry = archive.Find(member.name);
    if (entry == nullptr) {
      mismatch(label, "indexed", "missing");
      continue;
    }
    if (entry->size != member.size) {
      mismatch(label + " size", std::to_string(member.size),
               std::to_string(entry->size));
    }
    std::string bytes;
    // The member is read even when its size differs, so one archive can report both a size and a
    // data mismatch.
    const bool read = archive.ReadMember(*entry, &bytes);
    if (member.has_sha256) {
      if (!read) {
        mismatch(label + " data", "sha256 " + member.sha256,
                 "ReadMember failed");
      } else if (Sha256Hex(bytes) != member.sha256) {
        mismatch(label + " data", "sha256 " + member.sha256,
                 "sha256 " + Sha256Hex(bytes) + " of " +
                     std::to_string(bytes.size()) + " bytes");
      }
    } else if (!read) {
      // Such a failed read is only counted, for the summary at the end of the test.
      ++truncated->failed;
    } else {
      // Serving a short member would be a fault; serving a whole one while
      // the corpus says its data runs past the end is a disagreement.
      ++truncated->returned_bytes;
      truncated->returned_in.push_back(archive_name + ": " + Hex(member.name) +
                                       " (" + std::to_string(bytes.size()) +
                                       " bytes)");
      if (static_cast<int64_t>(bytes.size()) != entry->size) {
        mismatch(label + " data", "all " + std::to_string(entry->size) +
                                      " bytes or a failed read",
                 std::to_string(bytes.size()) + " bytes");
      }
    }
  }
}

TEST(PeerTarCorpusTest, IndexesAsExpected) {
  const fs::path corpus(TOLVANE_PEER_TAR_CORPUS_DIR);
  std::error_code error;
  if (!fs::is_directory(corpus, error))
    GTEST_SKIP() << "no corpus at " << corpus.string();

  std::vector<fs::path> archives;
  // If the folder cannot be listed, the iterator starts out at its end and the loop does nothing.
  // The error is therefore checked before the empty list, so that the message names the real
  // cause.
  for (const auto& item : fs::directory_iterator(corpus, error)) {
    if (item.path().extension() == ".tar") archives.push_back(item.path());
  }
  ASSERT_FALSE(error) << error.message();
  // Directory order is unspecified; sorting keeps the order of the failures the same from run to
  // run.
  std::sort(archives.begin(), archives.end());
  ASSERT_FALSE(archives.empty()) << "no archives in " << corpus.string();

  int matched = 0;
  int known_seen = 0;
  TruncatedReads truncated;
  for (const fs::path& tar_path : archives) {
    const std::string archive_name = tar_path.filename().string();
    fs::path json_path = tar_path;
    // Only the last extension is replaced: "a.b.tar" is paired with "a.b.expected.json".
    json_path.replace_extension(".expected.json");
    std::string json;
    // Made afresh for each archive, because ParseExpected appends to the members and does not
    // clear them.
    Expected expected;
    std::string why;
    if (!ReadWholeFile(json_path, &json)) {
      ADD_FAILURE() << archive_name << ": cannot read " << json_path.string();
      // ADD_FAILURE does not end the test, so one bad expected file does not keep the other
      // archives from being checked.
      continue;
    }
    if (!ParseExpected(json, &expected, &why)) {
      ADD_FAILURE() << archive_name << ": bad expected file: " << why;
      continue;
    }
    std::vector<std::string> mismatches;
    CheckArchive(tar_path, expected, &mismatches, &truncated);

    // Looked up after the check, so a listed archive is still opened and read in full. Its
    // cut-short members also enter the totals printed at the end.
    const auto known = KnownDifferences().find(archive_name);
    if (known != KnownDifferences().end()) {
      ++known_seen;
      // A known difference that went away should leave the table.
      EXPECT_FALSE(mismatches.empty())
          << archive_name << " now matches; drop it from KnownDifferences ("
          << known->second << ")";
      continue;
    }
    for (const std::string& line : mismatches) ADD_FAILURE() << line;
    if (mismatches.empty()) ++matched;
  }
  // Catches an entry whose archive was renamed or removed, which the loop above would never meet.
  EXPECT_EQ(known_seen, static_cast<int>(KnownDifferences().size()))
      << "KnownDifferences names archives the corpus does not hold";

  std::printf("peer tar corpus: %zu archives, %d matched, %zu known "
              "differences\n",
              archives.size(), matched, KnownDifferences().size());
  std::printf("members cut short by the end of the file: ReadMember failed "
              "for %d, returned bytes for %d\n",
              truncated.failed, truncated.returned_bytes);
  for (const std::string& line : truncated.returned_in)
    std::printf("  returned: %s\n", line.c_str());
}

}  // namespace
}  // namespace tolvane
