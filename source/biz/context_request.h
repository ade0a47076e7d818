// ContextRequest: one asynchronous read of an archive member, on its way
// from the caller to a loader's worker and, with the outcome, to the UI
// thread.
//
// The request is the only object a fetch needs between those threads: the
// loader queues it as it is, reads the member it names, and hands it the
// outcome in the reply. Subclasses say where the outcome goes. A request is
// destroyed unrun (Reply never called) when the loader drops it: before
// Init, after Stop, or when the loader goes away first.
#ifndef TOLVANE_SOURCE_BIZ_CONTEXT_REQUEST_H_
#define TOLVANE_SOURCE_BIZ_CONTEXT_REQUEST_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tolvane/op_result.h"

namespace tolvane {

class CTarLoader;
struct TarEntry;

class ContextRequest {
 public:
  // `name` is the member's exact UTF-8 name; the request keeps a copy.
  explicit ContextRequest(std::string_view name);
  virtual ~ContextRequest();
  ContextRequest(const ContextRequest&) = delete;
  ContextRequest& operator=(const ContextRequest&) = delete;

  std::string_view name() const { return {nameData(), nameSize_}; }

  // False when nothing waits for the outcome: the member is still read,
  // and no reply is posted.
  virtual bool WantsReply() const = 0;
  // Runs on the UI thread, at most once, with the read's outcome: code 0
  // and the bytes, or the loader's failure and no bytes. May destroy
  // anything of the library but the request itself.
  virtual void Reply(OpResult result, std::string bytes) = 0;

 private:
  friend class CTarLoader;  // Links queued requests through `next_`.

  // Names up to this long (most member paths) are kept in the request
  // itself, so that a fetch makes one allocation on its caller's thread,
  // which another thread frees.
  static constexpr std::size_t kInlineNameBytes = 40;

  const char* nameData() const {
    return longName_ ? longName_.get() : inlineName_;
  }

  ContextRequest* next_ = nullptr;
  // The member's entry in the loader's archive, when the caller found it
  // there already (see CTarLoader::GetContext); null: the worker looks.
  const TarEntry* found_ = nullptr;
  std::size_t nameSize_;
  std::unique_ptr<char[]> longName_;
  char inlineName_[kInlineNameBytes] = {};
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_CONTEXT_REQUEST_H_
