/*
 * Carries OpResult outcomes into the C struct, either as a malloc'ed copy that FreeResult later
 * frees or as a borrowed view. Filling and freeing share one empty string, whose address marks a
 * message that owns no memory. Failures inside the C layer become OpResults first, so they can
 * take the same path.
 */
#include "capi/c_result.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvane::capi {
namespace {

constexpr char kEmptyMessage[] = "";
constexpr char kOutOfMemory[] = "out of memory";
constexpr char kInternalError[] = "internal error";

}  // namespace

OpResult CurrentExceptionResult() {
  OpResult result;
  result.code = TOLVANE_RESULT_INTERFACE_FAILURE;
  try {
    // Rethrows the exception in flight so that its type picks the message.
    throw;
  } catch (const std::bad_alloc&) {
    result.message = kOutOfMemory;
  } catch (...) {
    result.message = kInternalError;
  }
  return result;
}

OpResult NullArgumentResult(const char* what) {
  OpResult result;
  result.code = TOLVANE_RESULT_INTERFACE_FAILURE;
  result.message = what;
  return result;
}

int32_t FillResult(const OpResult& result, tolvane_result* out) {
  if (out == nullptr) return result.code;
  out->code = result.code;
  out->detail = result.detail;
  // Set before the copy is tried, so both early returns below leave a valid message.
  out->message = kEmptyMessage;
  out->message_length = 0;
  if (result.message.empty()) return result.code;
  // malloc, not new: the message goes back through FreeResult, and a
  // failure here must not throw out of a C function.
  auto* copy = static_cast<char*>(std::malloc(result.message.size() + 1));
  if (copy == nullptr) return result.code;
  // The extra byte is the NUL: "out of memory" copies 14 bytes but reports length 13.
  std::memcpy(copy, result.message.c_str(), result.message.size() + 1);
  out->message = copy;
  out->message_length = result.message.size();
  return result.code;
}

tolvane_result ViewOf(const OpResult& result) {
  tolvane_result view;
  view.code = result.code;
  view.detail = result.detail;
  view.message = result.message.c_str();
  view.message_length = result.message.size();
  return view;
}

void FreeResult(tolvane_result* result) {
  if (result == nullptr) return;
  if (result->message != nullptr && result->message != kEmptyMessage)
    std::free(const_cast<char*>(result->message));
  result->code = TOLVANE_RESULT_OK;
  result->detail = 0;
  result->message = nullptr;
  result->message_length = 0;
}

}  // namespace tolvane::capi
