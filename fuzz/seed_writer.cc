// Writes the fuzz seeds that come from the authoring tools' own tar writer:
//   tolvane_fuzz_seed_writer CORPUS_DIR
// fills CORPUS_DIR/tar_archive_fuzzer, CORPUS_DIR/package_load_fuzzer and
// CORPUS_DIR/catalog_fuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "authoring/tar_writer.h"
#include "sign/catalog.h"

namespace {

// Must match package_load_fuzzer.cc.
constexpr char kSeparator[] = "\n--tolvane-part--\n";

using Files = std::vector<std::pair<std::string, std::string>>;

std::string Tar(const Files& files) {
  tolvane::authoring::TarWriter writer;
  for (const auto& [name, data] : files) writer.AddFile(name, data);
  return writer.Finish();
}

bool Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// SplitParts in the package fuzzer cuts at the first two separators. A separator inside the first
// two parts would shift the rest, while one inside the archive does no harm.
std::string Package(const std::string& sign_json, const std::string& manifest,
                    const std::string& archive) {
  return sign_json + kSeparator + manifest + kSeparator + archive;
}

// A catalog's prologue, body and a signature of zero bytes: what the
// catalog fuzzer parses. Empty if the content does not make a catalog.
std::string Catalog(const tolvane::CatalogContent& content) {
  constexpr uint32_t kSignatureLength = 256;
  std::string bytes;
  // The length passed here must equal the number of bytes appended below.
  if (!tolvane::SerializeCatalog(content, kSignatureLength, &bytes).ok()) return {};
  return bytes + std::string(kSignatureLength, '\0');
}

tolvane::CatalogEntry Entry(const std::string& name, bool archive, uint64_t size,
                            std::vector<tolvane::CatalogMember> members = {}) {
  tolvane::CatalogEntry entry;
  entry.name = name;
  entry.isArchive = archive;
  entry.size = size;
  // A fixed filler of 32 bytes, not computed from any content.
  entry.digest = std::string(32, '\x5a');
  entry.members = std::move(members);
  return entry;
}

bool WriteCatalogSeeds(const std::filesystem::path& dir) {
  tolvane::CatalogContent typical;
  // With 4096-byte chunks, the 20000 bytes of res/big.bin make four full chunks (16384) and a last
  // one of 3616. Its data ends at 512 + 20000 = 20512, padded to 20992; one header block later, at
  // 21504, comes the data offset of res/empty.
  typical.chunkSize = 4096;
  typical.sequence = 3;
  typical.uid = "com.example.seed";
  typical.name = "Seed";
  typical.version = "1.0";
  // Members as tar lays them out: one of five chunks, an empty one, a byte.
  typical.files = {Entry("Manifest.xml", false, 120),
                   Entry("res.tar", true, 24576,
                         {{"res/big.bin", 512, 20000},
                          {"res/empty", 21504, 0},
                          {"res/a.txt", 22016, 1}})};
  tolvane::CatalogContent empty = typical;
  empty.files.clear();
  tolvane::CatalogContent two = typical;
  two.chunkSize = 65536;
  // a.tar is an archive without members. The archive flag is passed separately from the name, and
  // at 65536 bytes a chunk the 7-byte member fits in one.
  two.files = {Entry("a.tar", true, 1024), Entry("data/b.tar.gz", true, 4096, {{"x", 512, 7}}),
               Entry("notes.txt", false, 6)};
  // Past U+FFFF a name sorts by its surrogates, below U+E000.
  tolvane::CatalogContent order = typical;
  // The first name starts with U+1F600, in UTF-16 D83D DE00, and the second with U+FFFD. D83D is
  // below FFFD, so this is UTF-16 order; by UTF-8 bytes, F0 against EF, the two would swap.
  order.files = {Entry("\xf0\x9f\x98\x80.txt", false, 1), Entry("\xef\xbf\xbd.txt", false, 1)};
  const std::pair<const char*, const tolvane::CatalogContent*> seeds[] = {
      {"typical.bin", &typical}, {"empty.bin", &empty}, {"two-archives.bin", &two},
      {"utf16-order.bin", &order}};
  for (const auto& [name, content] : seeds) {
    const std::string bytes = Catalog(*content);
    // An empty string means that SerializeCatalog refused the content, so a seed that no longer
    // makes a catalog fails the run instead of leaving an empty file.
    if (bytes.empty() || !Write(dir / name, bytes)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path top(argv[1]);
  const auto tar_dir = top / "tar_archive_fuzzer";
  const auto package_dir = top / "package_load_fuzzer";
  const auto catalog_dir = top / "catalog_fuzzer";
  // Existing folders are accepted, so the tool can run again over the same corpus. These overloads
  // throw on failure, so such an error does not reach the message at the end.
  std::filesystem::create_directories(tar_dir);
  std::filesystem::create_directories(package_dir);
  std::filesystem::create_directories(catalog_dir);

  // Sizes around the 512-byte block: 511 needs one byte of padding, 512 none, and 513 spills one
  // byte into a second block.
  const std::string sizes = Tar({{"empty", ""},
                                 {"one", "1"},
                                 {"block-less-one", std::string(511, 'a')},
                                 {"block", std::string(512, 'b')},
                                 {"block-and-one", std::string(513, 'c')}});
  tolvane::authoring::TarWriter tree;
  // In tar, type '5' is a directory and '2' a symbolic link, so a scan for regular files must step
  // over both.
  tree.AddEntry("dir/", '5');
  tree.AddFile("dir/file.txt", "inside");
  tree.AddEntry("dir/link", '2');
  tree.AddFile("./dir/file.txt", "dot-slash");
  // Repeats an earlier name. The tar fuzzer's model keeps the first, and treats the "./" spelling
  // above as a name of its own.
  tree.AddFile("dir/file.txt", "second of the same name");
  // 100 bytes fill the header's name field completely, leaving no room for a closing zero.
  const std::string long_name = Tar({{std::string(100, 'n'), "hundred"}});
  // Cuts off the last two 512-byte blocks, the length of tar's end marker.
  const std::string unterminated = sizes.substr(0, sizes.size() - 1024);

  bool ok = Write(tar_dir / "authoring-sizes.tar", sizes) &&
            Write(tar_dir / "authoring-tree.tar", tree.Finish()) &&
            Write(tar_dir / "authoring-long-name.tar", long_name) &&
            Write(tar_dir / "authoring-no-end-marker.tar", unterminated);

  // The doubled backslashes write JSON escapes into the file, so the line break appears only in
  // the parsed string.
  const std::string sign_json =
      "{\n  \"Manifest.xml\": \"c2lnbmF0dXJl\\r\\nbGluZQ==\",\n"
      "  \"a.tar\": \"c2lnbmF0dXJl\"\n}\n";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest>\n"
      "  <uid>42</uid>\n  <name>Demo</name>\n  <version>1.0</version>\n"
      "  <icon>res/icon.png</icon>\n</manifest>\n";
  // Holds the member that the manifest's icon names. Its 700 bytes cross a block boundary and are
  // not valid UTF-8.
  const std::string resources =
      Tar({{"res/icon.png", std::string(700, '\x89')}, {"res/a.txt", "text"},
           {"empty", ""}});
  // The package fuzzer writes only a.tar, so b.tar and gone.bin in the third seed are listed
  // without a file. The last seed has an empty manifest but keeps both separators, so the archive
  // still lands in the third part. The first failed write skips the rest.
  ok = ok &&
       Write(package_dir / "authoring-basic",
             Package(sign_json, manifest, resources)) &&
       Write(package_dir / "authoring-tree",
             Package(sign_json, manifest, tree.Finish())) &&
       Write(package_dir / "authoring-missing-file",
             Package("{\"a.tar\": \"\", \"b.tar\": 1, \"gone.bin\": null}",
                     "<m><uid/></m>", sizes)) &&
       Write(package_dir / "authoring-archive-only",
             Package("{\"a.tar\":\"x\"}", "", long_name)) &&
       WriteCatalogSeeds(catalog_dir);
  if (!ok) {
    std::fprintf(stderr, "seed_writer: cannot write under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
