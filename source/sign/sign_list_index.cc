#include "sign/sign_list_index.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include "base/utf_string_conversions.h"

namespace tolvane {
namespace {

// The default grammar, parsed without recursion (one stack frame per level
// would overflow the stack long before any bound on the text does), and in
// place.
constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags |
                                 rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseInsituFlag;

// The shortest member of an object, `"":0`, with the comma before the next.
constexpr std::size_t kShortestMember = 5;

// An upper bound on the members of the top-level object, exact for a text
// that parses: its colons outside strings at the first level of nesting.
// Reserving that many entries keeps the list's growth from ever holding two
// copies of it.
std::size_t CountTopLevelMembers(std::string_view text) {
  std::size_t count = 0;
  std::ptrdiff_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote, stepping over escaped characters.
        for (++i; i < text.size() && text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        --depth;
        break;
      case ':':
        if (depth == 1) ++count;
        break;
      default:
        break;
    }
  }
  return std::min(count, text.size() / kShortestMember + 1);
}

// Where a code point's UTF-16 form sorts among those of the others: below
// U+D800 and from U+E000 up a BMP code point is its own unit, and the
// surrogates of every code point past U+FFFF (D800 to DFFF) sort between.
uint32_t UTF16SortKey(char32_t code_point) {
  if (code_point < 0xD800) return code_point;
  if (code_point >= 0x10000) return 0xD800 + (code_point - 0x10000);
  return code_point + 0x100000;
}

int CompareDecoded(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t key_a = UTF16SortKey(base::ReadUTF8CodePoint(a, &i));
    const uint32_t key_b = UTF16SortKey(base::ReadUTF8CodePoint(b, &j));
    if (key_a != key_b) return key_a < key_b ? -1 : 1;
  }
  return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

// CompareAsUTF16 for zero-terminated texts: bytes while they are equal, and
// where they first differ, ASCII (and the end) by its byte; otherwise both
// are read as code points from the last ASCII byte before, behind which a
// code point begins in either text.
int CompareZeroTerminated(const char* a, const char* b) {
  std::size_t i = 0;
  while (a[i] == b[i] && a[i] != '\0') ++i;
  const auto byte_a = static_cast<unsigned char>(a[i]);
  const auto byte_b = static_cast<unsigned char>(b[i]);
  if (byte_a < 0x80 && byte_b < 0x80) return byte_a < byte_b ? -1 : (byte_a > byte_b);
  std::size_t from = i;
  while (from > 0 && static_cast<unsigned char>(a[from - 1]) >= 0x80) --from;
  return CompareDecoded(std::string_view(a + from), std::string_view(b + from));
}

}  // namespace

class SignListIndex::Handler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  using Ch = char;

  Handler(const char* text, std::vector<Entry>* entries)
      : text_(text), entries_(entries) {}

  bool isObject() const { return isObject_; }

  bool StartObject() {
    if (depth_ == 0) isObject_ = true;
    return Open();
  }
  bool StartArray() {
    // A top-level value other than an object gives no list: no need to read
    // on.
    return depth_ != 0 && Open();
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  bool Key(const Ch* text, rapidjson::SizeType, bool) {
    if (depth_ == 1) key_ = OffsetOf(text);
    return true;
  }
  bool String(const Ch* text, rapidjson::SizeType, bool) {
    if (depth_ == 1) Add(OffsetOf(text));
    return depth_ != 0;
  }
  // Numbers, true, false and null.
  bool Default() {
    if (depth_ == 1) Add(kNoText);
    return depth_ != 0;
  }

 private:
  bool Open() {
    // A member's value that is an object or an array.
    if (depth_ == 1) Add(kNoText);
    if (depth_ == kMaxNesting) return false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  // Strings are decoded in place and end in a zero byte there.
  uint32_t OffsetOf(const Ch* text) const {
    return static_cast<uint32_t>(text - text_);
  }
  void Add(uint32_t signature) { entries_->push_back(Entry{key_, signature}); }

  const char* const text_;
  std::vector<Entry>* const entries_;
  std::size_t depth_ = 0;  // Open objects and arrays around the next event.
  bool isObject_ = false;
  uint32_t key_ = 0;  // The top-level member whose value comes next.
};

SignListIndex SignListIndex::Parse(std::string text) {
  SignListIndex index;
  // Offsets are 32-bit; no signature list comes near that.
  if (text.size() >= kNoText) return index;
  index.text_ = std::move(text);
  // The text ends at its first zero byte.
  const std::string_view parsed(index.text_.c_str());
  index.entries_.reserve(CountTopLevelMembers(parsed));
  Handler handler(index.text_.data(), &index.entries_);
  rapidjson::Reader reader;
  rapidjson::InsituStringStream stream(index.text_.data());
  if (reader.Parse<kParseFlags>(stream, handler).IsError() || !handler.isObject())
    return SignListIndex();
  index.isObject_ = true;
  index.OrderAndMerge();
  return index;
}

void SignListIndex::OrderAndMerge() {
  // Members of one name in text order, so that the last of them is the last
  // of its run.
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    const int order = CompareZeroTerminated(At(a.name), At(b.name));
    return order != 0 ? order < 0 : a.name < b.name;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() &&
        CompareZeroTerminated(At(entries_[i].name), At(entries_[i + 1].name)) == 0)
      continue;
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
}

std::string_view SignListIndex::NameAt(std::size_t i) const {
  return std::string_view(At(entries_[i].name));
}

std::string_view SignListIndex::SignatureAt(std::size_t i) const {
  const uint32_t signature = entries_[i].signature;
  return signature == kNoText ? std::string_view() : std::string_view(At(signature));
}

std::size_t SignListIndex::MemoryUsage() const {
  return entries_.capacity() * sizeof(Entry);
}

int SignListIndex::CompareAsUTF16(std::string_view a, std::string_view b) {
  return CompareDecoded(a, b);
}

}  // namespace tolvane
