// Writes package folders for tests: files, and a "SIGN.json" that lists
// them with signatures made by a given private key (by default the
// development key of the source tree).
#ifndef TOLVANE_TESTS_SUPPORT_TEST_PACKAGE_H_
#define TOLVANE_TESTS_SUPPORT_TEST_PACKAGE_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

// The development key pair's halves, read from the source tree.
std::string DevelopmentPrivateKey();
std::string DevelopmentPublicKey();

// Base64 signature of `content` by `private_key_pem` (the development key if
// empty).
std::string SignBase64(const std::string& content,
                       const std::string& private_key_pem = std::string());

// A tar archive of regular files, in the order given.
std::string MakeTar(const std::vector<std::pair<std::string, std::string>>& files);

// "Manifest.xml" text for an identity and further entries.
std::string MakeManifest(const std::string& uid, const std::string& name,
                         const std::string& version,
                         const std::vector<std::pair<std::string, std::string>>&
                             extra = {});

// A "SIGN.json" text for the given (name, signature text) members, in order.
std::string MakeSignJson(
    const std::vector<std::pair<std::string, std::string>>& members);

class TestPackage {
 public:
  explicit TestPackage(std::filesystem::path directory);

  // Writes a file of the package and lists it, signed.
  TestPackage& Add(const std::string& name, const std::string& content);
  // Writes a file without listing it.
  TestPackage& AddUnlisted(const std::string& name, const std::string& content);
  // Lists a name with the given signature text, writing nothing.
  TestPackage& List(const std::string& name, const std::string& signature);
  // Writes "SIGN.json" for everything listed so far.
  TestPackage& WriteSignList();
  // Writes "Catalog.bin" for everything listed so far (every listed file
  // must be there), signed with the development key: the package is then
  // signed as a whole, with `sequence` and chunks of `chunk_size` bytes.
  TestPackage& WriteCatalog(uint64_t sequence = 1, uint32_t chunk_size = 65536);

  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::map<std::string, std::string> listed_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_TEST_PACKAGE_H_
