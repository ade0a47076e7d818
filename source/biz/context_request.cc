/*
 * Copies the name's bytes, with no terminator, to where nameData() will look for them.
 */
#include "biz/context_request.h"

#include <cstring>

namespace tolvane {

ContextRequest::ContextRequest(std::string_view name) : nameSize_(name.size()) {
  char* data = inlineName_;
  if (name.size() > kInlineNameBytes) {
    longName_ = std::make_unique<char[]>(name.size());
    data = longName_.get();
  }
  // An empty view may hold null, which memcpy forbids even for zero bytes.
  if (!name.empty()) std::memcpy(data, name.data(), name.size());
}

ContextRequest::~ContextRequest() = default;

}  // namespace tolvane
