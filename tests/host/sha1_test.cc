/*
 * Checks SHA-1 digests against known values, both from the one-shot SHA1HashString and from a
 * SHA1Hasher fed piece by piece, comparing them as hex text because the digests are raw bytes.
 */
#include "base/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace base {
namespace {

// Reading the bytes as unsigned keeps the table index between 0 and 15: 0xda gives 13 and 10,
// hence "da".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

TEST(SHA1Test, MatchesTheStandardTestVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case kCases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const Case& c : kCases) {
    const std::string digest = SHA1HashString(c.input);
    EXPECT_EQ(digest.size(), kSHA1Length);
    EXPECT_EQ(Hex(digest), c.digest) << c.input;
  }
}

TEST(SHA1Test, HasherFedInPiecesMatchesTheOneShotDigest) {
  // A million 'a', fed in uneven pieces.
  const std::string chunk(997, 'a');
  SHA1Hasher hasher;
  std::size_t fed = 0;
  constexpr std::size_t kTotal = 1000000;
  while (fed < kTotal) {
    // 1003 full pieces make 999991 bytes, and the last piece is cut to 9. As 997 is no multiple of
    // SHA-1's 64-byte block, the pieces end at varying places within a block.
    const std::size_t n = std::min(chunk.size(), kTotal - fed);
    hasher.Update(chunk.data(), n);
    hasher.Update(chunk.data(), 0);  // Empty pieces change nothing.
    fed += n;
  }
  EXPECT_EQ(Hex(hasher.Finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Hex(SHA1HashString(std::string(kTotal, 'a'))),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SHA1Test, DigestsBinaryInputWithZeroBytes) {
  // The explicit length keeps the zero byte and the 'b'; hashing that stopped at the zero would
  // give the digest of "a".
  EXPECT_NE(SHA1HashString(std::string("a\0b", 3)), SHA1HashString("a"));
}

}  // namespace
}  // namespace base
