// FetchRequest: one asynchronous fetch of the C interface, the host's C
// callback, context and destroy function.
//
// Owned by the library's reply callback (one owner at a time: the package,
// an archive's worker queue, the UI loop's queue). Whoever lets go of it
// last destroys it, which runs the host's destroy function exactly once,
// whether or not the callback ran: a fetch dropped at unload or release
// frees its context that way. Not shared between threads at once.
#ifndef TOLVANE_SOURCE_CAPI_FETCH_REQUEST_H_
#define TOLVANE_SOURCE_CAPI_FETCH_REQUEST_H_

#include <string>

#include "tolvane/op_result.h"
#include "tolvane/tolvane_c.h"

namespace tolvane::capi {

class FetchRequest {
 public:
  FetchRequest(tolvane_fetch_callback callback, void* context,
               tolvane_destroy_notify destroy);
  // Runs the destroy function, unless null.
  ~FetchRequest();
  FetchRequest(const FetchRequest&) = delete;
  FetchRequest& operator=(const FetchRequest&) = delete;

  // Runs the callback, unless null, with `result` and, on success, a new
  // buffer holding `bytes` (moved, not copied) for the host to free. When
  // the buffer cannot be made the callback gets
  // TOLVANE_RESULT_INTERFACE_FAILURE instead. At most once.
  void Deliver(const OpResult& result, std::string bytes);

 private:
  tolvane_fetch_callback callback_;
  void* context_;
  tolvane_destroy_notify destroy_;
};

}  // namespace tolvane::capi

#endif  // TOLVANE_SOURCE_CAPI_FETCH_REQUEST_H_
