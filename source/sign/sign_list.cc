// Placeholder until the signature list parser lands.
#include "sign/sign_list.h"

namespace tolvane {

SignListDocument ParseSignListDocument(const std::string&) { return {}; }
SignList ParseSignList(const std::string& content) {
  return ParseSignListDocument(content).list;
}

}  // namespace tolvane
