// Checks RSAVerify against published RSASSA-PKCS1-v1_5 signature vectors
// (Wycheproof's RSA-2048 signature generation set), for both digest types
// it takes. The vectors live outside the tree; their folder is fixed at
// configure time, and the test skips when it is absent.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "base/digest.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/rsa_sign_verify.h"

#ifndef TOLVANE_CONFORMANCE_DIR
#error "TOLVANE_CONFORMANCE_DIR must name the conformance folder"
#endif

namespace {

constexpr char kVectorFile[] = "rsa_pkcs1_2048_sig_gen_test.json";

bool Unhex(const std::string& hex, std::string* bytes) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

struct DigestType {
  const char* name;  // As the vector file names it.
  int type;
  base::DigestAlgorithm algorithm;
};

const DigestType kTypes[] = {
    {"SHA-1", CRSASignVerfy::kDigestSHA1, base::DigestAlgorithm::kSHA1},
    {"SHA-256", CRSASignVerfy::kDigestSHA256, base::DigestAlgorithm::kSHA256},
};

TEST(RSAConformanceTest, VerifiesThePublishedVectorsOfBothDigests) {
  const std::string dir = TOLVANE_CONFORMANCE_DIR;
  std::string text;
  if (!base::ReadFileToString(
          base::FilePath::FromUTF8Unsafe(dir + "/" + kVectorFile), &text))
    GTEST_SKIP() << "no " << kVectorFile << " in " << dir;
  rapidjson::Document document;
  document.Parse(text.c_str());
  ASSERT_TRUE(document.IsObject() && document.HasMember("testGroups"));

  int checked[2] = {0, 0};
  for (const auto& group : document["testGroups"].GetArray()) {
    const std::string sha = group["sha"].GetString();
    const std::string key = group["keyPem"].GetString();
    for (std::size_t t = 0; t < 2; ++t) {
      const DigestType& type = kTypes[t];
      if (sha != type.name) continue;
      for (const auto& test : group["tests"].GetArray()) {
        const int id = test["tcId"].GetInt();
        std::string message, signature;
        ASSERT_TRUE(Unhex(test["msg"].GetString(), &message) &&
                    Unhex(test["sig"].GetString(), &signature))
            << id;
        const std::string digest = base::DigestString(type.algorithm, message);
        const std::string result = test["result"].GetString();
        const int expected = result == "invalid" ? 0 : 1;
        EXPECT_EQ(CRSASignVerfy::RSAVerify(type.type, key, digest, signature),
                  expected)
            << "tcId " << id;
        // Under the other digest type the same signature never passes.
        const DigestType& other = kTypes[1 - t];
        EXPECT_NE(CRSASignVerfy::RSAVerify(
                      other.type, key,
                      base::DigestString(other.algorithm, message), signature),
                  1)
            << "tcId " << id << " as " << other.name;
        if (!signature.empty()) {
          signature.back() = static_cast<char>(signature.back() ^ 0x01);
          EXPECT_EQ(CRSASignVerfy::RSAVerify(type.type, key, digest, signature), 0)
              << "tcId " << id << " with its last bit flipped";
        }
        ++checked[t];
      }
    }
  }
  // The file holds groups of both; a file that lost them fails here rather
  // than passing with nothing checked.
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(checked[1], 0);
}

}  // namespace
