#include "base/status.h"

#include <utility>

namespace base {

Status::Status(Code code, std::string context, int64_t os_error)
    : code_(code), context_(std::move(context)), osError_(os_error) {}

Status Status::Error(Code code, std::string context) {
  // An error asked for as kOk would read as success: keep it a failure.
  if (code == Code::kOk) code = Code::kInvalidArgument;
  return Status(code, std::move(context), 0);
}

Status Status::FromOsError(std::string context, int64_t os_error) {
  if (os_error == 0) return Status(Code::kIOError, std::move(context), 0);
  return Status(CodeOfOsError(os_error), std::move(context), os_error);
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  if (osError_ == 0) return context_;
  return context_ + ": " + OsErrorText(osError_);
}

}  // namespace base
