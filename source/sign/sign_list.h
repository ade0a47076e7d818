// The signature list "SIGN.json": every file of a package with the signature
// text of its bytes, as a map of UTF-16 texts for the tools. A load reads the
// list through SignListIndex, which holds far less per member.
#ifndef TOLVANE_SOURCE_SIGN_SIGN_LIST_H_
#define TOLVANE_SOURCE_SIGN_SIGN_LIST_H_

#include <map>
#include <string>

#include "base/string_types.h"

namespace tolvane {

// File name to signature text, both UTF-16, ascending by code unit value.
using SignList = std::map<base::WideString, base::WideString>;

struct SignListDocument {
  // False when the text did not parse or its top-level value is not an
  // object; `list` is then empty.
  bool isObject = false;
  SignList list;
};

// Parses the content of "SIGN.json" as SignListIndex does.
SignListDocument ParseSignListDocument(const std::string& content);

// The list alone: empty for every fault, and for an empty object.
SignList ParseSignList(const std::string& content);

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGN_LIST_H_
