#include "sign/sign_verify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "authoring/key_pair.h"
#include "base/base64.h"
#include "base/rsa_sign_verify.h"
#include "base/sha1.h"
#include "sign/signing_key.h"
#include "support/test_files.h"
#include "support/test_package.h"

namespace tolvane {
namespace {

using namespace std::string_literals;

// The key file's text as the build embeds it: LF line ends, one final LF.
std::string EmbeddedForm(const std::string& pem) {
  std::string text;
  for (char c : pem)
    if (c != '\r') text += c;
  const std::size_t first = text.find_first_not_of(" \t\n");
  const std::size_t last = text.find_last_not_of(" \t\n");
  if (first == std::string::npos) return "\n";
  return text.substr(first, last - first + 1) + "\n";
}

// The same Base64 text broken every `width` characters with `lineBreak`,
// and `blank` on both sides of every break.
std::string Wrap(const std::string& base64, std::size_t width,
                 const std::string& lineBreak, const std::string& blank) {
  std::string text;
  for (std::size_t i = 0; i < base64.size(); i += width) {
    if (i > 0) text.append(blank).append(lineBreak).append(blank);
    text += base64.substr(i, width);
  }
  return text;
}

TEST(SigningKeyTest, IsTheConfiguredKeyFile) {
  const std::string& embedded = PackageSigningKey();
  EXPECT_EQ(embedded, EmbeddedForm(test::ReadFile(TOLVANE_SIGNING_KEY_FILE)));
  // An RSA-2048 SubjectPublicKeyInfo: six lines of 64, one of 8, markers.
  EXPECT_EQ(embedded.size(), 451u);
  EXPECT_EQ(embedded.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
}

TEST(SigningKeyTest, DefaultBuildEmbedsTheDevelopmentKey) {
  if (!TOLVANE_SIGNING_KEY_IS_DEVELOPMENT)
    GTEST_SKIP() << "built with TOLVANE_SIGNING_KEY=" TOLVANE_SIGNING_KEY_FILE;
  EXPECT_EQ(PackageSigningKey(), EmbeddedForm(test::DevelopmentPublicKey()));
}

// Checks that must hold whichever key the build embeds.
class SignVerifyTest : public ::testing::Test {
 protected:
  const std::string content_ = "package bytes\0\r\n\xff"s;
};

TEST_F(SignVerifyTest, RejectsEmptyContentEvenWithAValidSignature) {
  EXPECT_FALSE(RSASignVerify("", test::SignBase64("")));
}

TEST_F(SignVerifyTest, RejectsEmptyAndBlankSignatureTexts) {
  for (const char* text : {"", "\r\n", "\n", "\r", " ", " \t\r\n \r \n\t"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_FALSE(RSASignVerify(content_, text));
    EXPECT_FALSE(RSASignVerifyDigest(base::SHA1HashString(content_), text));
  }
}

TEST_F(SignVerifyTest, RejectsTextThatIsNotBase64) {
  const std::string valid = test::SignBase64(content_);
  for (const std::string& text :
       {std::string("not base64 at all!"), std::string("===="),
        std::string("@@@@@@@@"), valid.substr(0, valid.size() - 4),
        valid + "A", valid + "====", valid.substr(0, 100) + " " +
                                         valid.substr(100)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(RSASignVerify(content_, text));
  }
}

TEST_F(SignVerifyTest, RejectsASignatureByAnotherKey) {
  const std::optional<authoring::KeyPair> other = authoring::GenerateKeyPair();
  ASSERT_TRUE(other.has_value());
  const std::string signature = test::SignBase64(content_, other->privateKeyPem);
  std::string raw;
  ASSERT_TRUE(base::Base64Decode(signature, &raw));
  // The signature is good, only not by the package-signing key.
  ASSERT_EQ(CRSASignVerfy::RSAVerify(CRSASignVerfy::kDigestSHA1,
                                     other->publicKeyPem,
                                     base::SHA1HashString(content_), raw),
            1);
  EXPECT_FALSE(RSASignVerify(content_, signature));
}

// Checks that need the private half of the embedded key: the development
// key's, in a default build.
class DevelopmentKeySignVerifyTest : public SignVerifyTest {
 protected:
  void SetUp() override {
    if (PackageSigningKey() != EmbeddedForm(test::DevelopmentPublicKey()))
      GTEST_SKIP() << "the build embeds a key other than the development key";
    signature_ = test::SignBase64(content_);
    ASSERT_FALSE(signature_.empty());
  }

  std::string signature_;
};

TEST_F(DevelopmentKeySignVerifyTest, AcceptsTheSignatureOnOneLine) {
  EXPECT_TRUE(RSASignVerify(content_, signature_));
  EXPECT_TRUE(RSASignVerifyDigest(base::SHA1HashString(content_), signature_));
}

TEST_F(DevelopmentKeySignVerifyTest, AcceptsTheSignatureWrappedAnyWay) {
  for (std::size_t width : {1u, 4u, 63u, 64u, 76u, 300u}) {
    for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
      for (const char* blank : {"", " ", "\t", " \t "}) {
        const std::string text = std::string(blank) + lineBreak +
                                 Wrap(signature_, width, lineBreak, blank) +
                                 blank + lineBreak;
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_TRUE(RSASignVerify(content_, text));
      }
    }
  }
}

TEST_F(DevelopmentKeySignVerifyTest, RejectsWhiteSpaceInsideALine) {
  EXPECT_FALSE(RSASignVerify(content_, signature_.substr(0, 10) + " " +
                                           signature_.substr(10)));
  EXPECT_FALSE(RSASignVerify(content_, signature_.substr(0, 10) + "\t" +
                                           signature_.substr(10)));
}

TEST_F(DevelopmentKeySignVerifyTest, RejectsOtherBytes) {
  std::string flipped = content_;
  flipped[3] ^= 0x01;
  for (const std::string& other :
       {flipped, content_ + "x", content_.substr(0, content_.size() - 1),
        std::string("package bytes")}) {
    SCOPED_TRACE(testing::PrintToString(other));
    EXPECT_FALSE(RSASignVerify(other, signature_));
  }
}

TEST_F(DevelopmentKeySignVerifyTest, RejectsADamagedSignature) {
  std::string raw;
  ASSERT_TRUE(base::Base64Decode(signature_, &raw));
  raw[raw.size() / 2] ^= 0x40;
  EXPECT_FALSE(RSASignVerify(content_, base::Base64Encode(raw)));
}

}  // namespace
}  // namespace tolvane
