#include "sign/sign_list.h"

#include <utility>

#include "base/utf_string_conversions.h"
#include "sign/sign_list_index.h"

namespace tolvane {

SignListDocument ParseSignListDocument(const std::string& content) {
  SignListDocument result;
  const SignListIndex index = SignListIndex::Parse(content);
  result.isObject = index.isObject();
  // The index is in the map's order already, one entry a name.
  for (std::size_t i = 0; i < index.size(); ++i) {
    result.list.emplace_hint(result.list.end(), base::SysUTF8ToWide(index.NameAt(i)),
                             base::SysUTF8ToWide(index.SignatureAt(i)));
  }
  return result;
}

SignList ParseSignList(const std::string& content) {
  return ParseSignListDocument(content).list;
}

}  // namespace tolvane
