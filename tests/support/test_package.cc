/*
 * Builds signed packages for tests, from single pieces such as a tar, a manifest or a signature up
 * to a whole folder. TestPackage writes content to disk at once but gathers names and signatures
 * in listed_, which WriteSignList and WriteCatalog turn into files. Those two write what is listed
 * at the time of the call, so they belong after the last Add or List.
 */
#include "support/test_package.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>

#include "authoring/catalog_writer.h"
#include "authoring/package_signer.h"
#include "authoring/rsa_private_key.h"
#include "authoring/tar_writer.h"
#include "support/test_files.h"

namespace tolvane::test {
namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string DevelopmentPrivateKey() {
  return ReadFile(SourcePath("keys/development/package-signing-dev.key.pem"));
}

std::string DevelopmentPublicKey() {
  return ReadFile(SourcePath("keys/development/package-signing-dev.pub.pem"));
}

// An empty key means the development key. A key that does not load, or a failed signing, fails the
// test and gives an empty string.
std::string SignBase64(const std::string& content,
                       const std::string& private_key_pem) {
  auto signer = authoring::PackageSigner::FromPrivateKeyPem(
      private_key_pem.empty() ? DevelopmentPrivateKey() : private_key_pem);
  EXPECT_TRUE(signer) << "private key does not load";
  if (!signer) return std::string();
  auto signature = signer->SignToBase64(content);
  EXPECT_TRUE(signature.has_value());
  return signature.value_or(std::string());
}

std::string MakeTar(
    const std::vector<std::pair<std::string, std::string>>& files) {
  authoring::TarWriter writer;
  for (const auto& [name, data] : files)
    EXPECT_TRUE(writer.AddFile(name, data)) << name;
  return writer.Finish();
}

std::string MakeManifest(
    const std::string& uid, const std::string& name, const std::string& version,
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest>\n";
  xml += "  <uid>" + uid + "</uid>\n  <name>" + name + "</name>\n  <version>" +
         version + "</version>\n";
  for (const auto& [key, text] : extra)
    xml += "  <" + key + ">" + text + "</" + key + ">\n";
  return xml + "</manifest>\n";
}

std::string MakeSignJson(
    const std::vector<std::pair<std::string, std::string>>& members) {
  std::string json = "{";
  // The first member gets no comma; later ones do. With no members the result is an opening and a
  // closing brace on separate lines.
  const char* separator = "\n  ";
  for (const auto& [name, signature] : members) {
    json += separator + JsonString(name) + ": " + JsonString(signature);
    separator = ",\n  ";
  }
  return json + "\n}\n";
}

TestPackage::TestPackage(std::filesystem::path directory)
    : directory_(std::move(directory)) {
  std::filesystem::create_directories(directory_);
}

// Signs the content with the development key; adding a name again replaces both its file and its
// signature.
TestPackage& TestPackage::Add(const std::string& name,
                              const std::string& content) {
  AddUnlisted(name, content);
  listed_[name] = SignBase64(content);
  return *this;
}

TestPackage& TestPackage::AddUnlisted(const std::string& name,
                                      const std::string& content) {
  WriteFile(directory_ / Utf8Path(name), content);
  return *this;
}

// Writes no file, so a test can list a name that is absent, or call this after Add to put another
// signature in place of the right one.
TestPackage& TestPackage::List(const std::string& name,
                               const std::string& signature) {
  listed_[name] = signature;
  return *this;
}

TestPackage& TestPackage::WriteSignList() {
  std::vector<std::pair<std::string, std::string>> members(listed_.begin(),
                                                           listed_.end());
  WriteFile(directory_ / "SIGN.json", MakeSignJson(members));
  return *this;
}

TestPackage& TestPackage::WriteCatalog(uint64_t sequence, uint32_t chunk_size) {
  std::unique_ptr<authoring::RsaPrivateKey> key;
  const base::Status loaded =
      authoring::RsaPrivateKey::Load(DevelopmentPrivateKey(), &key);
  EXPECT_TRUE(loaded.ok()) << loaded.ToString();
  if (!key) return *this;
  authoring::CatalogSpec spec;
  spec.uid = "com.example.test";
  spec.name = "Test";
  spec.version = "1.0";
  spec.sequence = sequence;
  spec.chunkSize = chunk_size;
  // Only the names are taken, not the signatures in listed_, so files from AddUnlisted are left
  // out of the specification.
  for (const auto& listed : listed_) spec.files.push_back(listed.first);
  const base::Status written = authoring::WriteCatalog(directory_, spec, *key);
  EXPECT_TRUE(written.ok()) << written.ToString();
  return *this;
}

}  // namespace tolvane::test
