// The callback types of the interface. Make them with base::BindRepeating
// from a function or a lambda; a default-constructed one is null and is
// never run.
//
//   tolvane::ResultCallback done = base::BindRepeating(
//       [](tolvane::OpResult r) { /* r.code, r.message */ });
#ifndef TOLVANE_CALLBACKS_H_
#define TOLVANE_CALLBACKS_H_

#include <string>

#include "base/bind.h"
#include "base/callback.h"
#include "tolvane/op_result.h"

namespace tolvane {

// Reports the outcome of Load and Unload, on the calling thread, before they
// return.
using ResultCallback = base::RepeatingCallback<void(OpResult)>;

// Receives an outcome and a member's bytes (empty on failure). The bytes are
// valid only during the call.
using ContextCallback =
    base::RepeatingCallback<void(OpResult, const std::string&)>;

}  // namespace tolvane

#endif  // TOLVANE_CALLBACKS_H_
