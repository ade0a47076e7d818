/*
 * Moves a string into a heap object that can cross the C boundary.
 */
#include "capi/c_buffer.h"

#include <utility>

namespace tolvane::capi {

std::unique_ptr<tolvane_buffer> MakeBuffer(std::string bytes) {
  auto buffer = std::make_unique<tolvane_buffer>();
  buffer->bytes = std::move(bytes);
  return buffer;
}

}  // namespace tolvane::capi
