/*
 * Cuts the input at each separator in one pass, trimming a piece before testing whether it is
 * empty.
 */
#include "base/string_split.h"

namespace base {
namespace {

constexpr StringPiece kAsciiWhitespace = " \t\n\v\f\r";

StringPiece TrimAsciiWhitespace(StringPiece piece) {
  const auto first = piece.find_first_not_of(kAsciiWhitespace);
  // Nothing but white space, or nothing at all: substr would throw if given npos as its start.
  if (first == StringPiece::npos) return StringPiece();
  const auto last = piece.find_last_not_of(kAsciiWhitespace);
  return piece.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> SplitString(StringPiece input, StringPiece separators,
                                     WhitespaceHandling whitespace,
                                     SplitResult result_type) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    // For "a,,b" split at ",", `end` is 1, then 2, then npos, giving "a", "" and "b".
    const std::size_t end = input.find_first_of(separators, start);
    StringPiece piece = input.substr(
        start, end == StringPiece::npos ? StringPiece::npos : end - start);
    if (whitespace == TRIM_WHITESPACE) piece = TrimAsciiWhitespace(piece);
    if (result_type == SPLIT_WANT_ALL || !piece.empty())
      pieces.emplace_back(piece);
    if (end == StringPiece::npos) break;
    // After a trailing separator this equals the input's size, which substr accepts, so "a," ends
    // with an empty piece.
    start = end + 1;
  }
  return pieces;
}

}  // namespace base
