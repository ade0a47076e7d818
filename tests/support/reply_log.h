// Collects what ContextCallbacks receive, from whichever thread runs them.
#ifndef TOLVANE_TESTS_SUPPORT_REPLY_LOG_H_
#define TOLVANE_TESTS_SUPPORT_REPLY_LOG_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tolvane/callbacks.h"
#include "tolvane/op_result.h"

namespace tolvane::test {

struct Reply {
  int tag;
  OpResult result;
  std::string bytes;
  std::thread::id thread;  // The thread the callback ran on.
};

class ReplyLog {
 public:
  // A callback that records its replies under `tag`. The log must outlive
  // every run of it.
  ContextCallback Callback(int tag = 0);

  // Records a reply, as a callback from Callback(tag) does.
  void Add(int tag, OpResult result, const std::string& bytes);
  // Waits until `count` replies have arrived; false on a timeout.
  bool WaitFor(std::size_t count);
  std::vector<Reply> replies();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Reply> replies_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_REPLY_LOG_H_
