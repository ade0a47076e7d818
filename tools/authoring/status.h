// The outcome of an authoring step: success, or a message for the user that
// names the file concerned and the reason.
#ifndef TOLVANE_TOOLS_AUTHORING_STATUS_H_
#define TOLVANE_TOOLS_AUTHORING_STATUS_H_

#include <string>
#include <utility>

namespace tolvane::authoring {

class Status {
 public:
  static Status Ok() { return Status(true, std::string()); }
  static Status Error(std::string message) {
    return Status(false, std::move(message));
  }

  bool ok() const { return ok_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(bool ok, std::string message)
      : ok_(ok), message_(std::move(message)) {}

  bool ok_;
  std::string message_;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_STATUS_H_
