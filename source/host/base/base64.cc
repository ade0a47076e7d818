/*
 * Converts between bytes and padded Base64 text, three bytes to four characters, through one
 * alphabet: encoding indexes it directly, decoding uses a reverse table built from it at compile
 * time. Base64Decode leaves the work to DecodeInto, which builds its result aside, and clears the
 * output only when that fails. No state is kept between calls.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace base {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  for (int i = 0; i < 64; ++i)
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// Decodes `input` into `*output`; false on any malformed group. Writes
// `*output` only on success, after reading all of `input`.
bool DecodeInto(StringPiece input, std::string* output) {
  if (input.size() % 4 != 0) return false;
  std::size_t padding = 0;
  if (!input.empty() && input.back() == '=') ++padding;
  if (input.size() >= 2 && input[input.size() - 2] == '=') ++padding;
  std::string decoded;
  decoded.reserve(input.size() / 4 * 3);
  for (std::size_t i = 0; i < input.size(); i += 4) {
    const bool last_group = i + 4 == input.size();
    uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = input[i + j];
      // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
      int8_t value = kDecodeTable[static_cast<uint8_t>(c)];
      // '=' counts as zero bits only in the counted padding places: "Zg==" passes at j = 2 and 3,
      // while "ab=c" has padding 1 and fails at j = 2.
      if (c == '=' && last_group && j >= 4 - padding) value = 0;
      if (value == kInvalid) return false;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    // "Zg==" yields 3 - 2 = 1 byte, 'f'.
    const std::size_t bytes = last_group ? 3 - padding : 3;
    for (std::size_t k = 0; k < bytes; ++k)
      decoded.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  output->swap(decoded);
  return true;
}

}  // namespace

bool Base64Decode(StringPiece input, std::string* output) {
  // `input` may view `*output`, so it is cleared only after decoding failed.
  if (DecodeInto(input, output)) return true;
  output->clear();
  return false;
}

std::string Base64Encode(StringPiece input) {
  std::string out;
  out.reserve((input.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < input.size(); i += 3) {
    const std::size_t n = input.size() - i < 3 ? input.size() - i : 3;
    uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group <<= 8;
      if (k < n) group |= static_cast<uint8_t>(input[i + k]);
    }
    // n input bytes fill n + 1 characters; '=' takes the rest, so one byte ends in "==".
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

}  // namespace base
