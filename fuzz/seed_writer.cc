// Writes the fuzz seeds that come from the authoring tools' own tar writer:
//   tolvane_fuzz_seed_writer CORPUS_DIR
// fills CORPUS_DIR/tar_archive_fuzzer and CORPUS_DIR/package_load_fuzzer.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "authoring/tar_writer.h"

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

std::string Package(const std::string& sign_json, const std::string& manifest,
                    const std::string& archive) {
  return sign_json + kSeparator + manifest + kSeparator + archive;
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
  std::filesystem::create_directories(tar_dir);
  std::filesystem::create_directories(package_dir);

  const std::string sizes = Tar({{"empty", ""},
                                 {"one", "1"},
                                 {"block-less-one", std::string(511, 'a')},
                                 {"block", std::string(512, 'b')},
                                 {"block-and-one", std::string(513, 'c')}});
  tolvane::authoring::TarWriter tree;
  tree.AddEntry("dir/", '5');
  tree.AddFile("dir/file.txt", "inside");
  tree.AddEntry("dir/link", '2');
  tree.AddFile("./dir/file.txt", "dot-slash");
  tree.AddFile("dir/file.txt", "second of the same name");
  const std::string long_name = Tar({{std::string(100, 'n'), "hundred"}});
  const std::string unterminated = sizes.substr(0, sizes.size() - 1024);

  bool ok = Write(tar_dir / "authoring-sizes.tar", sizes) &&
            Write(tar_dir / "authoring-tree.tar", tree.Finish()) &&
            Write(tar_dir / "authoring-long-name.tar", long_name) &&
            Write(tar_dir / "authoring-no-end-marker.tar", unterminated);

  const std::string sign_json =
      "{\n  \"Manifest.xml\": \"c2lnbmF0dXJl\\r\\nbGluZQ==\",\n"
      "  \"a.tar\": \"c2lnbmF0dXJl\"\n}\n";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest>\n"
      "  <uid>42</uid>\n  <name>Demo</name>\n  <version>1.0</version>\n"
      "  <icon>res/icon.png</icon>\n</manifest>\n";
  const std::string resources =
      Tar({{"res/icon.png", std::string(700, '\x89')}, {"res/a.txt", "text"},
           {"empty", ""}});
  ok = ok &&
       Write(package_dir / "authoring-basic",
             Package(sign_json, manifest, resources)) &&
       Write(package_dir / "authoring-tree",
             Package(sign_json, manifest, tree.Finish())) &&
       Write(package_dir / "authoring-missing-file",
             Package("{\"a.tar\": \"\", \"b.tar\": 1, \"gone.bin\": null}",
                     "<m><uid/></m>", sizes)) &&
       Write(package_dir / "authoring-archive-only",
             Package("{\"a.tar\":\"x\"}", "", long_name));
  if (!ok) {
    std::fprintf(stderr, "seed_writer: cannot write under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
