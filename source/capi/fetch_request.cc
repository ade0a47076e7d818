/*
 * Passes one reply to the host's callback, and gives the context back through the destroy function
 * when the request dies.
 */
#include "capi/fetch_request.h"

#include <memory>
#include <utility>

#include "capi/c_buffer.h"
#include "capi/c_result.h"

namespace tolvane::capi {

FetchRequest::FetchRequest(tolvane_fetch_callback callback, void* context,
                           tolvane_destroy_notify destroy)
    : callback_(callback), context_(context), destroy_(destroy) {}

FetchRequest::~FetchRequest() {
  if (destroy_ != nullptr) destroy_(context_);
}

void FetchRequest::Deliver(const OpResult& result, std::string bytes) {
  const tolvane_fetch_callback callback = callback_;
  // Cleared before the call, so a second Deliver, even from inside the callback, returns early.
  callback_ = nullptr;
  if (callback == nullptr) return;
  if (result.code != TOLVANE_RESULT_OK) {
    const tolvane_result view = ViewOf(result);
    callback(context_, &view, nullptr);
    return;
  }
  std::unique_ptr<tolvane_buffer> buffer;
  OpResult outcome = result;
  try {
    buffer = MakeBuffer(std::move(bytes));
  } catch (...) {
    outcome = CurrentExceptionResult();
  }
  const tolvane_result view = ViewOf(outcome);
  // After a failed MakeBuffer, release() yields null, matching the failure code in the view.
  callback(context_, &view, buffer.release());
}

}  // namespace tolvane::capi
