/*
 * Checks the one-shot digest functions and the incremental hashers against one table of known
 * answers. Each row holds an algorithm, an input and the lowercase hex of its digest, and Hex
 * turns raw digest bytes into that form for comparison. The same rows drive the one-shot call and
 * a feed in pieces, so both routes must reach the same values. The other tests compare calls with
 * each other, for a hasher used again after Finish and for input holding zero bytes.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/sha1.h"
#include "base/sha256.h"

namespace base {
namespace {

// Each byte gives two digits, high half first, so 0xDA becomes "da". The loop variable is unsigned
// because a negative char would shift to a negative index into kDigits.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

// Must stay above kVectors, which copies it during static initialisation; that runs in order of
// definition within a file.
const std::string kMillionA(1000000, 'a');

struct Vector {
  DigestAlgorithm algorithm;
  std::string input;
  const char* digest;
};

// The standard's own examples, and a million 'a'.
const Vector kVectors[] = {
    {DigestAlgorithm::kSHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DigestAlgorithm::kSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestAlgorithm::kSHA1,
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {DigestAlgorithm::kSHA1, kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {DigestAlgorithm::kSHA256, "",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::kSHA256, "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestAlgorithm::kSHA256,
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {DigestAlgorithm::kSHA256, kMillionA,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(DigestTest, MatchesTheStandardTestVectors) {
  for (const Vector& v : kVectors) {
    const std::string digest = DigestString(v.algorithm, v.input);
    EXPECT_EQ(digest.size(), DigestLength(v.algorithm));
    EXPECT_EQ(Hex(digest), v.digest) << v.input.substr(0, 60);
  }
  // Rows 1 and 5 are the "abc" rows for SHA-1 and SHA-256. A row inserted before them shifts these
  // indices, here and in EachFinishStartsOver.
  EXPECT_EQ(Hex(SHA1HashString("abc")), kVectors[1].digest);
  EXPECT_EQ(Hex(SHA256HashString("abc")), kVectors[5].digest);
}

TEST(DigestTest, InputFedInUnevenPiecesGivesTheOneShotDigest) {
  for (const Vector& v : kVectors) {
    Digester digester(v.algorithm);
    for (std::size_t fed = 0; fed < v.input.size();) {
      // Both algorithms work on 64-byte blocks, and 997 is 15 blocks and 37 bytes, so successive
      // pieces start at different places within a block. The million bytes make 1003 full pieces
      // and a last one of 9. An empty input skips the loop, so Finish then runs with no Update
      // before it.
      const std::size_t n = std::min<std::size_t>(997, v.input.size() - fed);
      digester.Update(v.input.data() + fed, n);
      digester.Update(v.input.data(), 0);  // Empty pieces change nothing.
      fed += n;
    }
    EXPECT_EQ(Hex(digester.Finish()), v.digest) << v.input.substr(0, 60);
  }
}

// One digester serves a sequence of digests: what a Finish gives depends
// only on what was fed since the one before.
TEST(DigestTest, EachFinishStartsOver) {
  for (const DigestAlgorithm algorithm :
       {DigestAlgorithm::kSHA1, DigestAlgorithm::kSHA256}) {
    Digester digester(algorithm);
    digester.Update("ab", 2);
    EXPECT_EQ(digester.Finish(), DigestString(algorithm, "ab"));
    EXPECT_EQ(digester.Finish(), DigestString(algorithm, ""));
    digester.Update("a", 1);
    digester.Update("bc", 2);
    // Sized for the longer digest. SHA-1 has only 20 bytes, so the comparison below takes
    // DigestLength bytes and not the whole array.
    unsigned char out[kSHA256Length] = {};
    ASSERT_TRUE(digester.FinishInto(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out),
                          DigestLength(algorithm)),
              DigestString(algorithm, "abc"));
  }
  SHA1Hasher sha1;
  sha1.Update("abc", 3);
  EXPECT_EQ(Hex(sha1.Finish()), kVectors[1].digest);
  SHA256Hasher sha256;
  sha256.Update("abc", 3);
  EXPECT_EQ(Hex(sha256.Finish()), kVectors[5].digest);
}

TEST(DigestTest, DigestsBinaryInputWithZeroBytes) {
  for (const DigestAlgorithm algorithm :
       {DigestAlgorithm::kSHA1, DigestAlgorithm::kSHA256}) {
    // The explicit length 3 keeps the zero byte and the 'b'; built from a bare literal, the string
    // would end at "a" and both sides would be equal.
    EXPECT_NE(DigestString(algorithm, std::string("a\0b", 3)),
              DigestString(algorithm, "a"));
  }
}

}  // namespace
}  // namespace base
