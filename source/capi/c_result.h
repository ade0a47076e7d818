// Turning the library's outcomes into the C interface's tolvane_result.
//
// A result filled in for the host owns a copy of the message, allocated
// here and freed by FreeResult (tolvane_result_free); an empty message is a
// shared constant that is never freed. A result shown to a callback
// (ViewOf) only points into the OpResult it came from.
#ifndef TOLVANE_SOURCE_CAPI_C_RESULT_H_
#define TOLVANE_SOURCE_CAPI_C_RESULT_H_

#include <cstdint>

#include "tolvane/op_result.h"
#include "tolvane/tolvane_c.h"

namespace tolvane::capi {

// The outcome for a call that failed in the C interface itself, from the
// exception in flight: "out of memory" for std::bad_alloc, else "internal
// error". Call only inside a catch block.
OpResult CurrentExceptionResult();

// The outcome for a call refused because a pointer argument was NULL:
// `what` names the argument ("package is NULL").
OpResult NullArgumentResult(const char* what);

// Fills `*out`, unless null, with `result`; returns its code. Never throws:
// when the message cannot be copied, `*out` gets an empty one.
int32_t FillResult(const OpResult& result, tolvane_result* out);

// A tolvane_result that borrows `result`'s message: valid while `result`
// lives and is unchanged.
tolvane_result ViewOf(const OpResult& result);

// Frees what FillResult allocated and leaves `*result` a success with a
// null message.
void FreeResult(tolvane_result* result);

}  // namespace tolvane::capi

#endif  // TOLVANE_SOURCE_CAPI_C_RESULT_H_
