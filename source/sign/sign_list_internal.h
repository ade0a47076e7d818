// The parse of "SIGN.json" with a measure of what it asked of memory, so
// that tests can show the parse's working memory stays in proportion to the
// text whatever its nesting.
#ifndef TOLVANE_SOURCE_SIGN_SIGN_LIST_INTERNAL_H_
#define TOLVANE_SOURCE_SIGN_SIGN_LIST_INTERNAL_H_

#include <cstddef>
#include <string>

#include "sign/sign_list.h"

namespace tolvane {
namespace internal {

// ParseSignListDocument, also setting `*peakParserBytes` to the largest
// working stack the JSON reader held at once during the parse.
SignListDocument ParseSignListDocumentMeasured(const std::string& content,
                                               std::size_t* peakParserBytes);

}  // namespace internal
}  // namespace tolvane

#endif  // TOLVANE_SOURCE_SIGN_SIGN_LIST_INTERNAL_H_
