/*
 * Signs one fixed content with a generated RSA key and checks the three answers of RSAVerify: 1
 * for a match, 0 for a signature that does not fit the digest and key, -1 for a key, digest type
 * or digest length it cannot use. The key pairs are shared by the whole suite, while SetUp makes
 * the signature and the SHA-1 digest anew before each test. The tests then spoil one input at a
 * time through Verify, so an unexpected answer points at that input.
 */
#include "base/rsa_sign_verify.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "authoring/key_pair.h"
#include "authoring/package_signer.h"
#include "base/sha1.h"
#include "base/sha256.h"

#if !defined(_WIN32)
#include <openssl/err.h>
#endif

namespace {

using tolvane::authoring::KeyPair;
using tolvane::authoring::PackageSigner;

// A P-256 public key: well-formed PEM, but not RSA.
constexpr char kEcPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAExUq3QHQ339T4H9HtJx7448iALhFw\n"
    "JvPAM587pPXhV8iou6zkwO0y0SlHupHxuSpALou/dIo3w3jvoO4q7Fe1ug==\n"
    "-----END PUBLIC KEY-----\n";

class RSASignVerifyTest : public testing::Test {
 protected:
  // Two fresh key pairs, made once for the suite: key generation is slow.
  static void SetUpTestSuite() {
    signer_keys_ = tolvane::authoring::GenerateKeyPair();
    other_keys_ = tolvane::authoring::GenerateKeyPair();
  }
  static void TearDownTestSuite() {
    signer_keys_.reset();
    other_keys_.reset();
  }

  // A fatal assertion here keeps googletest from running the test body, so the tests may
  // dereference the key pairs and use signature_ without checking them again.
  void SetUp() override {
    ASSERT_TRUE(signer_keys_ && other_keys_) << "key generation failed";
    auto signer = PackageSigner::FromPrivateKeyPem(signer_keys_->privateKeyPem);
    ASSERT_NE(signer, nullptr);
    const std::optional<std::string> signature = signer->Sign(kContent);
    ASSERT_TRUE(signature.has_value());
    signature_ = *signature;
    digest_ = base::SHA1HashString(kContent);
  }

  // The type defaults to SHA-1 because digest_ is a SHA-1 digest; a test that passes another type
  // is testing the mismatch.
  static int Verify(const std::string& key, const std::string& digest,
                    const std::string& signature,
                    int type = CRSASignVerfy::kDigestSHA1) {
    return CRSASignVerfy::RSAVerify(type, key, digest, signature);
  }
  static const std::string& PublicKey() { return signer_keys_->publicKeyPem; }

  static constexpr char kContent[] = "member bytes of a package file\n";
  static std::optional<KeyPair> signer_keys_;
  static std::optional<KeyPair> other_keys_;
  std::string signature_;
  std::string digest_;
};

std::optional<KeyPair> RSASignVerifyTest::signer_keys_;
std::optional<KeyPair> RSASignVerifyTest::other_keys_;

TEST_F(RSASignVerifyTest, AcceptsAGoodSignature) {
  EXPECT_EQ(CRSASignVerfy::kDigestSHA1, 64);
  EXPECT_EQ(CRSASignVerfy::kDigestSHA256, 672);
  EXPECT_EQ(Verify(PublicKey(), digest_, signature_), 1);
}

TEST_F(RSASignVerifyTest, RejectsAnyChangedBitOfSignatureOrContentWithZero) {
  // First, middle and last byte: a signature of 256 bytes, for example, is changed at 0, 128 and
  // 255.
  for (const std::size_t byte : {std::size_t{0}, signature_.size() / 2,
                                 signature_.size() - 1}) {
    std::string flipped = signature_;
    flipped[byte] = static_cast<char>(flipped[byte] ^ 0x01);
    EXPECT_EQ(Verify(PublicKey(), digest_, flipped), 0) << "byte " << byte;
  }
  std::string other_content = kContent;
  // Swapping the final newline for a carriage return keeps the content's length. The digest
  // differs but still has its 20 bytes, so the answer is 0 and not -1.
  other_content.back() = '\r';
  EXPECT_EQ(Verify(PublicKey(), base::SHA1HashString(other_content), signature_),
            0);
  // A signature of the wrong length, even an empty one, counts as a mismatch and gives 0, unlike a
  // digest of the wrong length, which gives -1.
  EXPECT_EQ(Verify(PublicKey(), digest_, signature_.substr(1)), 0);
  EXPECT_EQ(Verify(PublicKey(), digest_, std::string()), 0);
}

TEST_F(RSASignVerifyTest, RejectsASignatureMadeWithAnotherKey) {
  EXPECT_EQ(Verify(other_keys_->publicKeyPem, digest_, signature_), 0);
}

TEST_F(RSASignVerifyTest, AnUnusableKeyGivesMinusOne) {
  const std::string kBadKeys[] = {
      "",
      "not a key at all",
      "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
      signer_keys_->privateKeyPem,  // A private key is not a public key.
      kEcPublicKey,                 // Not RSA.
  };
  for (const std::string& key : kBadKeys) {
    EXPECT_EQ(Verify(key, digest_, signature_), -1) << key;
  }
}

TEST_F(RSASignVerifyTest, AnotherDigestTypeOrDigestLengthGivesMinusOne) {
  // MD5, SHA-224, SHA-384, SHA-512 and numbers beside the two taken.
  for (const int type : {0, 4, 63, 65, 671, 673, 674, 675}) {
    EXPECT_EQ(Verify(PublicKey(), digest_, signature_, type), -1) << type;
  }
  // 19 and then 21 bytes, one to either side of the 20 that SHA-1 yields.
  EXPECT_EQ(Verify(PublicKey(), digest_.substr(1), signature_), -1);
  EXPECT_EQ(Verify(PublicKey(), digest_ + "x", signature_), -1);
  // A SHA-1 digest is too short for SHA-256, a SHA-256 one too long for SHA-1.
  EXPECT_EQ(Verify(PublicKey(), digest_, signature_, CRSASignVerfy::kDigestSHA256),
            -1);
  EXPECT_EQ(Verify(PublicKey(), base::SHA256HashString(kContent), signature_), -1);
}

#if !defined(_WIN32)
// The library shares libcrypto with its host: a failed check must not leave
// errors behind for the host's own next OpenSSL call to trip over.
TEST_F(RSASignVerifyTest, FailuresLeaveNoOpenSSLErrorsQueued) {
  // Starts from an empty queue, so that the peeks below see only what Verify left behind.
  ERR_clear_error();
  Verify("not a key at all", digest_, signature_);
  EXPECT_EQ(ERR_peek_error(), 0u);
  std::string flipped = signature_;
  // This time the key is usable, so the failure comes from the signature check and not from
  // reading the key.
  flipped[0] = static_cast<char>(flipped[0] ^ 0x01);
  Verify(PublicKey(), digest_, flipped);
  EXPECT_EQ(ERR_peek_error(), 0u);
}
#endif

}  // namespace
