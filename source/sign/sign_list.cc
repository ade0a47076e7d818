#include "sign/sign_list.h"

#include <string>
#include <string_view>
#include <utility>

#include <rapidjson/document.h>

#include "base/utf_string_conversions.h"

namespace tolvane {
namespace {

// The default grammar, parsed without recursion: the recursive parser takes
// one stack frame per nesting level, so a few megabytes of '[' would overflow
// the stack. Both accept the same texts and build the same document.
constexpr unsigned kParseFlags =
    rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

// A string's bytes up to its first zero byte (a \u0000 escape can put one
// inside), as UTF-16.
base::WideString ToWide(const rapidjson::Value& string) {
  std::string_view bytes(string.GetString(), string.GetStringLength());
  return base::SysUTF8ToWide(bytes.substr(0, bytes.find('\0')));
}

}  // namespace

SignListDocument ParseSignListDocument(const std::string& content) {
  SignListDocument result;
  rapidjson::Document document;
  // c_str(): the text ends at its first zero byte.
  document.Parse<kParseFlags>(content.c_str());
  if (document.HasParseError() || !document.IsObject()) return result;
  result.isObject = true;
  for (const auto& member : document.GetObject()) {
    base::WideString signature;
    if (member.value.IsString()) signature = ToWide(member.value);
    result.list[ToWide(member.name)] = std::move(signature);
  }
  return result;
}

SignList ParseSignList(const std::string& content) {
  return ParseSignListDocument(content).list;
}

}  // namespace tolvane
