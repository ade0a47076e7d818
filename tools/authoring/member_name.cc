/*
 * Validates UTF-8 one sequence at a time: the lead byte gives the length, the second byte is held
 * to a range that depends on the lead, and later bytes need only be continuations. The member name
 * check builds on this and adds the limits on length.
 */
#include "authoring/member_name.h"

#include <cstdint>
#include <string>

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

// Length of the sequence that `lead` starts, 0 for a byte that cannot lead.
int SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; leads above
  // 0xF4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The second byte's range narrows for the leads whose short forms would be
// overlong, surrogates or past U+10FFFF.
bool SecondByteFits(uint8_t lead, uint8_t second) {
  // For example, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000.
  switch (lead) {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return IsContinuation(second);
  }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int length = SequenceLength(lead);
    // Makes the reads below stay inside the text: E2 82 at the end has two bytes of the three its
    // lead asks for and is refused.
    if (length == 0 || text.size() - i < static_cast<std::size_t>(length))
      return false;
    if (length > 1 && !SecondByteFits(lead, static_cast<uint8_t>(text[i + 1])))
      return false;
    for (int k = 2; k < length; ++k) {
      if (!IsContinuation(static_cast<uint8_t>(text[i + k]))) return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

Status CheckMemberName(std::string_view name) {
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (name.empty())
    return Status::Error(Code::kInvalidArgument, "empty member name");
  if (!IsValidUtf8(name))
    return Status::Error(Code::kInvalidArgument,
                         quoted + ": name is not valid UTF-8");
  // The limit counts bytes, not characters: 50 two-byte characters fit, 51 make 102 bytes and do
  // not.
  if (name.size() > kMaxMemberNameLength)
    return Status::Error(Code::kInvalidArgument,
                         quoted + ": name is " + std::to_string(name.size()) +
                             " bytes; the tar reader takes at most " +
                             std::to_string(kMaxMemberNameLength));
  return Status::OK();
}

}  // namespace tolvane::authoring
