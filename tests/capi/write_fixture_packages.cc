// Writes the packages that the C interface tests read (fixture_contents.h)
// under the folder named by TOLVANE_CAPI_PACKAGES, replacing what was there.
// Runs as the CTest fixture before those tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "capi/fixture_contents.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane::test {
namespace {

// Fills the blob from fixture_blob_byte, so each byte follows from its index and no reference copy
// needs to be stored.
std::string Blob() {
  std::string blob(FIXTURE_BLOB_SIZE, '\0');
  for (std::size_t i = 0; i < blob.size(); ++i)
    blob[i] = static_cast<char>(fixture_blob_byte(i));
  return blob;
}

// Writes both archives, then the signature list, which comes last because it covers the files
// added before it. The name FIXTURE_HELLO is in both archives with different text, so a reader can
// tell which one answered. The package is returned so that a caller can go on to WriteCatalog.
TestPackage WriteGoodPackage(const std::filesystem::path& folder) {
  TestPackage package(folder);
  package.Add("Manifest.xml",
              MakeManifest(FIXTURE_UID, FIXTURE_NAME, FIXTURE_VERSION,
                           {{"channel", "stable"},
                            {"empty", ""},
                            {"greeting", "gr\xC3\xBC\xC3\x9F" "e"}}));
  package.Add("a.tar", MakeTar({{FIXTURE_HELLO, FIXTURE_HELLO_TEXT},
                                {FIXTURE_UNICODE, FIXTURE_UNICODE_TEXT},
                                {FIXTURE_EMPTY_MEMBER, ""},
                                {FIXTURE_BLOB, Blob()}}));
  package.Add("b.tar", MakeTar({{FIXTURE_ONLY_B, FIXTURE_ONLY_B_TEXT},
                                {FIXTURE_HELLO, FIXTURE_SHADOWED_TEXT}}));
  package.WriteSignList();
  return package;
}

// One byte of hello.txt's data, after the signature was made.
void ChangeHello(const std::filesystem::path& folder) {
  std::string archive = ReadFile(folder / "a.tar");
  // A tar header fills 512 bytes and hello.txt is the first member, so index 512 is the first byte
  // of its text. XOR with 0x20 always changes that byte while the size and the headers stay as
  // they were. Putting another member first in a.tar would move the damage there.
  archive[512] = static_cast<char>(archive[512] ^ 0x20);
  WriteFile(folder / "a.tar", archive);
}

TEST(CInterfaceFixture, WritesThePackages) {
  const char* root_text = std::getenv("TOLVANE_CAPI_PACKAGES");
  // Has to stop the test here: the lines below build a path from this text and delete whatever it
  // names.
  ASSERT_NE(root_text, nullptr) << "TOLVANE_CAPI_PACKAGES is not set";
  const std::filesystem::path root = Utf8Path(root_text);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);

  WriteGoodPackage(root / FIXTURE_GOOD);
  WriteGoodPackage(root / FIXTURE_TAMPERED);
  ChangeHello(root / FIXTURE_TAMPERED);
  WriteGoodPackage(root / FIXTURE_WHOLE).WriteCatalog();
  WriteGoodPackage(root / FIXTURE_MIXED).WriteCatalog();
  // Comes after both the signature list and the catalog are written, so the two were made from the
  // unchanged archive.
  ChangeHello(root / FIXTURE_MIXED);
  std::filesystem::create_directories(root / FIXTURE_EMPTY);
  ASSERT_TRUE(std::filesystem::is_directory(root / FIXTURE_EMPTY));
}

}  // namespace
}  // namespace tolvane::test
