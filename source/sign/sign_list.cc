#include "sign/sign_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <rapidjson/allocators.h>
#include <rapidjson/reader.h>

#include "base/utf_string_conversions.h"
#include "sign/sign_list_internal.h"

namespace tolvane {
namespace {

// The default grammar, parsed without recursion: the recursive parser takes
// one stack frame per nesting level, so a few megabytes of '[' would overflow
// the stack. Both accept the same texts.
constexpr unsigned kParseFlags =
    rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

// Bytes up to the first zero byte (a \u0000 escape can put one inside a
// string), as UTF-16.
base::WideString ToWide(std::string_view bytes) {
  return base::SysUTF8ToWide(bytes.substr(0, bytes.find('\0')));
}

// Takes the reader's events and keeps only what the list needs: the
// top-level object's member names with their string values. A member whose
// value is of another kind gets an empty text; whatever is nested inside a
// member's value is only counted through, never stored, so the parse holds
// no more than the reader's own stack (a few bytes per open level) and the
// list. A later member of a name replaces an earlier one's value.
class SignListHandler
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SignListHandler> {
 public:
  using Ch = char;

  explicit SignListHandler(SignList* list) : list_(list) {}

  bool isObject() const { return isObject_; }

  bool StartObject() {
    if (depth_ == 0) isObject_ = true;
    return Open();
  }
  bool StartArray() {
    // A top-level value other than an object gives the empty list: no need
    // to read on.
    return depth_ != 0 && Open();
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool Key(const Ch* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1) key_.assign(text, length);
    return true;
  }
  bool String(const Ch* text, rapidjson::SizeType length, bool) {
    if (depth_ == 1) SetValue(ToWide(std::string_view(text, length)));
    return depth_ != 0;
  }
  // Numbers, true, false and null.
  bool Default() {
    if (depth_ == 1) SetValue(base::WideString());
    return depth_ != 0;
  }

 private:
  bool Open() {
    // A member's value that is an object or an array.
    if (depth_ == 1) SetValue(base::WideString());
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  void SetValue(base::WideString value) {
    (*list_)[ToWide(key_)] = std::move(value);
  }

  SignList* list_;
  std::size_t depth_ = 0;  // Open objects and arrays around the next event.
  bool isObject_ = false;
  std::string key_;  // The top-level member whose value comes next.
};

// `allocator` (null: the reader's own) backs the reader's working stack.
template <typename StackAllocator>
SignListDocument Parse(const std::string& content, StackAllocator* allocator) {
  SignListDocument result;
  SignList list;
  SignListHandler handler(&list);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>
      reader(allocator);
  // c_str(): the text ends at its first zero byte.
  rapidjson::StringStream stream(content.c_str());
  if (reader.template Parse<kParseFlags>(stream, handler).IsError() ||
      !handler.isObject())
    return result;
  result.isObject = true;
  result.list = std::move(list);
  return result;
}

// The C runtime's allocator, noting the largest block asked for.
class MeasuringAllocator {
 public:
  // Part of the allocator concept the parser expects.
  [[maybe_unused]] static const bool kNeedFree = true;

  void* Malloc(std::size_t size) {
    Note(size);
    return size == 0 ? nullptr : std::malloc(size);
  }
  void* Realloc(void* block, std::size_t, std::size_t size) {
    Note(size);
    if (size == 0) {
      std::free(block);
      return nullptr;
    }
    return std::realloc(block, size);
  }
  static void Free(void* block) { std::free(block); }

  std::size_t peak() const { return peak_; }

 private:
  void Note(std::size_t size) { peak_ = std::max(peak_, size); }

  std::size_t peak_ = 0;
};

}  // namespace

SignListDocument ParseSignListDocument(const std::string& content) {
  return Parse<rapidjson::CrtAllocator>(content, nullptr);
}

SignList ParseSignList(const std::string& content) {
  return ParseSignListDocument(content).list;
}

namespace internal {

SignListDocument ParseSignListDocumentMeasured(const std::string& content,
                                               std::size_t* peakParserBytes) {
  MeasuringAllocator allocator;
  SignListDocument result = Parse(content, &allocator);
  *peakParserBytes = allocator.peak();
  return result;
}

}  // namespace internal
}  // namespace tolvane
