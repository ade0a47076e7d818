#include "support/reply_log.h"

#include <utility>

#include "base/bind.h"
#include "support/ui_thread.h"

namespace tolvane::test {

ContextCallback ReplyLog::Callback(int tag) {
  return base::BindRepeating(&ReplyLog::Add, this, tag);
}

bool ReplyLog::WaitFor(std::size_t count) {
  std::unique_lock<std::mutex> hold(mutex_);
  return arrived_.wait_for(hold, kLongWait,
                           [&] { return replies_.size() >= count; });
}

std::vector<Reply> ReplyLog::replies() {
  std::lock_guard<std::mutex> hold(mutex_);
  return replies_;
}

void ReplyLog::Add(int tag, OpResult result, const std::string& bytes) {
  // Notifying under the lock: a waiter may destroy the log once it sees the
  // reply.
  std::lock_guard<std::mutex> hold(mutex_);
  replies_.push_back(
      Reply{tag, std::move(result), bytes, std::this_thread::get_id()});
  arrived_.notify_all();
}

}  // namespace tolvane::test
