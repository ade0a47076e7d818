/*
 * Rearranges the numbers of an RSA key between two blob layouts that differ in header, order and
 * byte order. One direction builds a CNG private blob from a legacy one; the other two functions
 * read a CNG full private blob, and both go through ReadCngHeader before they step past the
 * header. Each number is found by adding up the sizes of those before it, so the order of the
 * reads matters. A blob that fails its checks gives an empty result.
 */
#include "authoring/rsa_key_blob_win.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvane::authoring {
namespace {

constexpr DWORD kLegacyPrivateMagic = 0x32415352;  // "RSA2"
constexpr DWORD kLegacyPublicMagic = 0x31415352;   // "RSA1"

// Copied to and from blobs as raw bytes, so it must keep the exact layout of the two Windows
// structures: 8 bytes, then 12, with the numbers right behind.
struct LegacyHeader {
  BLOBHEADER blob;
  RSAPUBKEY rsa;
};

// Appends `length` bytes of `from` in the opposite byte order.
void AppendReversed(const BYTE* from, std::size_t length,
                    std::vector<BYTE>* out) {
  for (std::size_t i = length; i > 0; --i) out->push_back(from[i - 1]);
}

// Appends a big-endian number of `length` bytes as `width` little-endian
// bytes (zero-padded); false if it does not fit.
bool AppendLittleEndian(const BYTE* from, std::size_t length, std::size_t width,
                        std::vector<BYTE>* out) {
  // Leading zeros of a big-endian number carry no value, so they may go when the field is too
  // narrow: 00 01 02 in a width of 2 becomes 02 01. A shorter number gets its zeros at the end,
  // where little-endian keeps the high bytes: 01 02 in a width of 4 becomes 02 01 00 00.
  while (length > width && *from == 0) {
    ++from;
    --length;
  }
  if (length > width) return false;
  AppendReversed(from, length, out);
  out->insert(out->end(), width - length, 0);
  return true;
}

// Reads the fixed header of a BCRYPT_RSAFULLPRIVATE_BLOB and checks that
// its numbers are all present.
bool ReadCngHeader(const std::vector<BYTE>& cng, BCRYPT_RSAKEY_BLOB* header) {
  if (cng.size() < sizeof(*header)) return false;
  std::memcpy(header, cng.data(), sizeof(*header));
  // The private exponent takes the modulus's size, exponent1 and the coefficient that of prime1,
  // and exponent2 that of prime2; hence the factors 2, 3 and 2.
  const std::size_t numbers =
      std::size_t{header->cbPublicExp} + 2 * header->cbModulus +
      3 * std::size_t{header->cbPrime1} + 2 * std::size_t{header->cbPrime2};
  return header->Magic == BCRYPT_RSAFULLPRIVATE_MAGIC &&
         header->cbPublicExp <= sizeof(DWORD) &&
         cng.size() >= sizeof(*header) + numbers;
}

// The public exponent of a CNG blob as a number.
DWORD PublicExponent(const BYTE* from, std::size_t length) {
  DWORD value = 0;
  // Big-endian bytes 01 00 01 build up as 1, 256, 65537. ReadCngHeader's limit of four bytes keeps
  // the value within a DWORD.
  for (std::size_t i = 0; i < length; ++i) value = (value << 8) | from[i];
  return value;
}

LegacyHeader MakeLegacyHeader(BYTE type, DWORD magic, ALG_ID algorithm,
                              DWORD bits, DWORD exponent) {
  LegacyHeader header = {};
  header.blob.bType = type;
  header.blob.bVersion = CUR_BLOB_VERSION;
  header.blob.aiKeyAlg = algorithm;
  header.rsa.magic = magic;
  header.rsa.bitlen = bits;
  header.rsa.pubexp = exponent;
  return header;
}

void AppendHeader(const LegacyHeader& header, std::vector<BYTE>* out) {
  const auto* bytes = reinterpret_cast<const BYTE*>(&header);
  out->insert(out->end(), bytes, bytes + sizeof(header));
}

}  // namespace

std::vector<BYTE> LegacyRsaPrivateToCng(const std::vector<BYTE>& legacy) {
  LegacyHeader header;
  if (legacy.size() < sizeof(header)) return {};
  std::memcpy(&header, legacy.data(), sizeof(header));
  // The legacy header gives only the bit length, so the sizes are derived by rounding up: 2048
  // bits make a modulus of 256 bytes and primes of 128 each.
  const std::size_t modulus = (header.rsa.bitlen + 7) / 8;
  const std::size_t prime = (header.rsa.bitlen + 15) / 16;
  if (header.rsa.magic != kLegacyPrivateMagic ||
      legacy.size() < sizeof(header) + modulus + 2 * prime)
    return {};
  BYTE exponent[sizeof(DWORD)];
  std::size_t exponent_length = 0;
  // Writes the exponent big-endian without leading zeros: 0x00010001 becomes 01 00 01, with a
  // length of 3. Zeros after the first nonzero byte must stay.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const BYTE b = static_cast<BYTE>(header.rsa.pubexp >> shift);
    if (b != 0 || exponent_length > 0) exponent[exponent_length++] = b;
  }
  BCRYPT_RSAKEY_BLOB out_header = {};
  out_header.Magic = BCRYPT_RSAPRIVATE_MAGIC;
  out_header.BitLength = header.rsa.bitlen;
  out_header.cbPublicExp = static_cast<ULONG>(exponent_length);
  out_header.cbModulus = static_cast<ULONG>(modulus);
  out_header.cbPrime1 = static_cast<ULONG>(prime);
  out_header.cbPrime2 = static_cast<ULONG>(prime);
  const auto* header_bytes = reinterpret_cast<const BYTE*>(&out_header);
  std::vector<BYTE> out(header_bytes, header_bytes + sizeof(out_header));
  out.insert(out.end(), exponent, exponent + exponent_length);
  // The legacy numbers start with modulus, prime1 and prime2. The CNG private blob takes just
  // these after the exponent, so whatever follows them is not read.
  const BYTE* numbers = legacy.data() + sizeof(header);
  AppendReversed(numbers, modulus, &out);
  AppendReversed(numbers + modulus, prime, &out);
  AppendReversed(numbers + modulus + prime, prime, &out);
  return out;
}

std::vector<std::vector<BYTE>> CngRsaFullPrivateNumbers(
    const std::vector<BYTE>& cng) {
  BCRYPT_RSAKEY_BLOB header;
  if (!ReadCngHeader(cng, &header)) return {};
  // The blob holds, big-endian: public exponent, modulus, prime1, prime2,
  // exponent1, exponent2, coefficient, private exponent.
  const ULONG sizes[] = {header.cbPublicExp, header.cbModulus, header.cbPrime1,
                         header.cbPrime2,    header.cbPrime1,  header.cbPrime2,
                         header.cbPrime1,    header.cbModulus};
  std::vector<std::vector<BYTE>> in_blob_order;
  const BYTE* at = cng.data() + sizeof(header);
  for (ULONG size : sizes) {
    std::vector<BYTE> number;
    AppendReversed(at, size, &number);
    in_blob_order.push_back(std::move(number));
    at += size;
  }
  // Positions in the blob's order: modulus (1) comes before the public exponent (0), and the
  // private exponent (7) moves up from the end. Each index occurs once, so the numbers can be
  // moved out.
  constexpr std::size_t kPkcs1Order[] = {1, 0, 7, 2, 3, 4, 5, 6};
  std::vector<std::vector<BYTE>> numbers;
  for (std::size_t index : kPkcs1Order)
    numbers.push_back(std::move(in_blob_order[index]));
  return numbers;
}

std::vector<BYTE> CngRsaFullPrivateToLegacyPublic(
    const std::vector<BYTE>& cng) {
  BCRYPT_RSAKEY_BLOB header;
  if (!ReadCngHeader(cng, &header)) return {};
  const BYTE* at = cng.data() + sizeof(header);
  const DWORD exponent = PublicExponent(at, header.cbPublicExp);
  at += header.cbPublicExp;
  std::vector<BYTE> out;
  AppendHeader(MakeLegacyHeader(PUBLICKEYBLOB, kLegacyPublicMagic,
                                CALG_RSA_SIGN, header.BitLength, exponent),
               &out);
  // A PUBLICKEYBLOB has no field for the modulus's size; its readers derive it from the bit
  // length, so the modulus must fill exactly that many bytes.
  if (!AppendLittleEndian(at, header.cbModulus, (header.BitLength + 7) / 8,
                          &out))
    return {};
  return out;
}

}  // namespace tolvane::authoring
