// The outcome of an operation that can fail for several reasons: OK, or a
// code, a context saying what was being done to what, and the operating
// system's error number when the failure came from the system.
//
// A value type: copy it, return it, keep it. It never throws. Status is
// internal to the library and its tools; hosts see OpResult codes and
// messages instead, made from a Status in one place.
#ifndef TOLVANE_HOST_BASE_STATUS_H_
#define TOLVANE_HOST_BASE_STATUS_H_

#include <cstdint>
#include <string>

#include "base/base_export.h"

namespace base {

class BASE_EXPORT Status {
 public:
  enum class Code {
    kOk,
    kNotFound,           // The file or thing asked for is not there.
    kIOError,            // The system failed a read, an open or the like.
    kCorruption,         // The bytes are there but do not hold what they must.
    kInvalidArgument,    // Asked of the wrong kind of thing or state.
    kResourceExhausted,  // Memory or another limit ran out.
  };

  // OK.
  Status() = default;

  static Status OK() { return Status(); }
  // A failure of `code` (not kOk) with `context`, and no OS error.
  static Status Error(Code code, std::string context);
  // A failure the system reported as `os_error` (errno on POSIX,
  // GetLastError() on Windows) while doing `context`. The code follows from
  // the error: kNotFound for a missing file or folder, kResourceExhausted for
  // memory, kIOError for the rest. An `os_error` of 0 gives kIOError with no
  // OS error kept.
  static Status FromOsError(std::string context, int64_t os_error);

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  // What was being done to what; empty when OK.
  const std::string& context() const { return context_; }
  // The OS error number kept, or 0 when there is none.
  int64_t os_error() const { return osError_; }

  // "OK"; the context; or "context: OS text" when an OS error is kept.
  std::string ToString() const;

  // The system's text for `os_error`, in UTF-8 without a trailing period or
  // line break; "error N" when the system has none.
  static std::string OsErrorText(int64_t os_error);

 private:
  Status(Code code, std::string context, int64_t os_error);

  // The code a system error stands for; in the platform halves.
  static Code CodeOfOsError(int64_t os_error);

  Code code_ = Code::kOk;
  std::string context_;
  int64_t osError_ = 0;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_STATUS_H_
