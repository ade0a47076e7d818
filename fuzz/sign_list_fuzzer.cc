// Arbitrary bytes as the content of "SIGN.json". Beside crashes, checks the
// list against one built from rapidjson's recursive parser with its default
// flags, the grammar that the iterative in-place parse of the unit must
// accept exactly (up to its bound on nesting).
#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf_string_conversions.h"
#include "fuzz_support.h"
#include "sign/sign_list.h"
#include "sign/sign_list_index.h"

namespace {

using tolvane::fuzz::Check;

base::WideString UpToZero(const rapidjson::Value& string) {
  const std::string_view bytes(string.GetString(), string.GetStringLength());
  return base::SysUTF8ToWide(bytes.substr(0, bytes.find('\0')));
}

// Objects and arrays open at once in `value`, itself included.
std::size_t Nesting(const rapidjson::Value& value) {
  std::size_t deepest = 0;
  if (value.IsObject()) {
    for (const auto& member : value.GetObject())
      deepest = std::max(deepest, Nesting(member.value));
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray())
      deepest = std::max(deepest, Nesting(element));
  } else {
    return 0;
  }
  return deepest + 1;
}

// The list as the default recursive parse gives it, with the list's bound
// on nesting. Inputs are short (libFuzzer's -max_len), so the recursion
// stays shallow.
tolvane::SignListDocument Reference(const std::string& content) {
  tolvane::SignListDocument result;
  rapidjson::Document document;
  document.Parse(content.c_str());
  if (document.HasParseError() || !document.IsObject() ||
      Nesting(document) > tolvane::SignListIndex::kMaxNesting)
    return result;
  result.isObject = true;
  for (const auto& member : document.GetObject()) {
    result.list[UpToZero(member.name)] =
        member.value.IsString() ? UpToZero(member.value) : base::WideString();
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const tolvane::SignListDocument document =
      tolvane::ParseSignListDocument(content);
  Check(document.isObject || document.list.empty(),
        "a text that is no object gave entries");
  for (const auto& [name, signature] : document.list) {
    Check(name.find(base::WideChar{0}) == base::WideString::npos,
          "a name holds a zero code unit");
    Check(signature.find(base::WideChar{0}) == base::WideString::npos,
          "a signature text holds a zero code unit");
  }
  Check(tolvane::ParseSignList(content) == document.list,
        "the list differs from the document's");
  const tolvane::SignListDocument reference = Reference(content);
  Check(document.isObject == reference.isObject,
        "accepts otherwise than rapidjson's default parse");
  Check(document.list == reference.list,
        "another list than rapidjson's default parse gives");
  return 0;
}
