// tolvane_buffer: bytes the C interface hands to the host, who frees them
// with tolvane_buffer_free.
//
// The buffer takes over a std::string by move, so a member read into a
// string reaches the host without another copy. Owned by the host from the
// moment it is handed over; the library keeps no reference to it.
#ifndef TOLVANE_SOURCE_CAPI_C_BUFFER_H_
#define TOLVANE_SOURCE_CAPI_C_BUFFER_H_

#include <memory>
#include <string>

#include "tolvane/tolvane_c.h"

struct tolvane_buffer {
  std::string bytes;
};

namespace tolvane::capi {

// A heap buffer holding `bytes`, moved in. Throws std::bad_alloc.
std::unique_ptr<tolvane_buffer> MakeBuffer(std::string bytes);

}  // namespace tolvane::capi

#endif  // TOLVANE_SOURCE_CAPI_C_BUFFER_H_
