#include "sign/sign_verify.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "authoring/key_pair.h"
#include "base/base64.h"
#include "base/rsa_sign_verify.h"
#include "base/sha1.h"
#include "sign/sign_verify_internal.h"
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

// The embedded key with a digest of the wrong size: the platform layer
// answers -1, which must not pass.
TEST_F(DevelopmentKeySignVerifyTest, RejectsADigestOfTheWrongSize) {
  const std::string digest = base::SHA1HashString(content_);
  for (const std::string& wrong :
       {std::string(), digest.substr(1), digest + "x", digest + digest}) {
    SCOPED_TRACE(wrong.size());
    EXPECT_FALSE(RSASignVerifyDigest(wrong, signature_));
  }
}

// A stand-in for the platform's RSA check that gives one fixed answer.
template <int kAnswer>
int Answer(int, const std::string&, const std::string&, const std::string&) {
  return kAnswer;
}

// The check passes on an answer of exactly 1 and on nothing else, whatever
// the platform layer returns, on every platform: -1 (a key or digest it
// cannot use) above all must fail closed.
TEST(SignVerifyDecisionTest, PassesOnlyOnAnAnswerOfExactlyOne) {
  struct Case {
    const char* what;
    internal::RSAVerifyFunction verify;
    bool passes;
  };
  const Case kCases[] = {
      {"1", &Answer<1>, true},
      {"0", &Answer<0>, false},
      {"-1", &Answer<-1>, false},
      {"-2", &Answer<-2>, false},
      {"2", &Answer<2>, false},
      {"INT_MAX", &Answer<INT_MAX>, false},
      {"INT_MIN", &Answer<INT_MIN>, false},
  };
  const std::string digest = base::SHA1HashString("content");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(internal::RSASignVerifyDigestWith(c.verify, test::DevelopmentPublicKey(),
                                                digest, "AAAA"),
              c.passes);
  }
  // An empty text fails before anything is asked.
  EXPECT_FALSE(internal::RSASignVerifyDigestWith(&Answer<1>,
                                                 test::DevelopmentPublicKey(),
                                                 digest, ""));
}

// The platform's real check, handed keys and digests it cannot use: the
// decision fails closed. A good key, digest and signature pass, so the
// failures come from what was changed.
TEST(SignVerifyDecisionTest, AnUnusableKeyOrDigestFailsClosedOnThePlatformCheck) {
  const std::string content = "signed bytes";
  const std::string digest = base::SHA1HashString(content);
  const std::string good_key = test::DevelopmentPublicKey();
  const std::string signature = test::SignBase64(content);
  ASSERT_FALSE(signature.empty());
  struct Case {
    const char* what;
    std::string key;
    std::string digest;
    bool passes;
  };
  const Case kCases[] = {
      {"good key and digest", good_key, digest, true},
      {"empty key", "", digest, false},
      {"not a key", "not a key at all", digest, false},
      {"a PEM without a key",
       "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", digest,
       false},
      {"the private half", test::DevelopmentPrivateKey(), digest, false},
      {"a cut key", good_key.substr(0, good_key.size() / 2), digest, false},
      {"empty digest", good_key, "", false},
      {"digest one byte short", good_key, digest.substr(1), false},
      {"digest one byte long", good_key, digest + "x", false},
      {"digest of SHA-256 size", good_key, std::string(32, 'd'), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(internal::RSASignVerifyDigestWith(&CRSASignVerfy::RSAVerify, c.key,
                                                c.digest, signature),
              c.passes);
  }
}

}  // namespace
}  // namespace tolvane
