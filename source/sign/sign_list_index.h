// The signature list "SIGN.json" read in place: its names and signature
// texts stay in the text, which the index owns, and the index holds 8 bytes
// per member beside it, in the list's order.
//
// The text is parsed as JSON with the parser's default grammar, decoding
// each string where it lies (a decoded string is never longer than its
// text), so a parse allocates nothing in proportion to a name's length or to
// the nesting, which is bounded: a text that opens more than kMaxNesting
// objects and arrays at once does not parse. Only the top-level object's
// members are kept: the member's name up to its first zero byte, and its
// value's bytes up to the first zero byte when the value is a string (a
// value of another kind gives an empty text). The list is ordered by the
// UTF-16 form of the names (base::SysUTF8ToWide), code unit by code unit as
// unsigned numbers, a prefix first; of members whose names have the same
// UTF-16 form only the last in the text is kept.
//
// Built once, then only read: safe from any number of threads.
#ifndef TOLVANE_SOURCE_SIGN_SIGN_LIST_INDEX_H_
#define TOLVANE_SOURCE_SIGN_SIGN_LIST_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class SignListIndex {
 public:
  // Deeper nesting means no signature list, only a parse to bound.
  static constexpr std::size_t kMaxNesting = 64;

  SignListIndex() = default;  // Empty, not an object.
  SignListIndex(SignListIndex&&) noexcept = default;
  SignListIndex& operator=(SignListIndex&&) noexcept = default;
  SignListIndex(const SignListIndex&) = delete;
  SignListIndex& operator=(const SignListIndex&) = delete;

  // Parses `text` (which the index takes over), up to its first zero byte.
  // May throw std::bad_alloc.
  static SignListIndex Parse(std::string text);

  // False when the text did not parse, nests too deep or its top-level
  // value is not an object; the index is then empty.
  bool isObject() const { return isObject_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The name of entry `i` (below size()) as UTF-8 bytes the way the text
  // holds them: not checked, nor made well-formed; no zero byte.
  std::string_view NameAt(std::size_t i) const;
  // Its signature text, the same way; empty for a value that is no string.
  std::string_view SignatureAt(std::size_t i) const;
  // Bytes held beside the text.
  std::size_t MemoryUsage() const;

  // Negative, zero or positive as the UTF-16 form of `a` comes before, is
  // equal to or comes after that of `b`.
  static int CompareAsUTF16(std::string_view a, std::string_view b);

 private:
  static constexpr uint32_t kNoText = UINT32_MAX;
  struct Entry {
    uint32_t name;       // Offset in text_ of a zero-terminated name.
    uint32_t signature;  // The same for its text, or kNoText.
  };
  class Handler;

  // Orders the entries and keeps the last of each name.
  void OrderAndMerge();
  const char* At(uint32_t offset) const { return text_.data() + offset; }

  std::string text_;
  std::vector<Entry> entries_;
  bool isObject_ = false;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGN_LIST_INDEX_H_
