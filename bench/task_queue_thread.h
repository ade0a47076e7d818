// The bare hand-off reference: a thread that runs tasks from a mutex and
// condition variable queue, taking the whole queue per wake-up.
#ifndef TOLVANE_BENCH_TASK_QUEUE_THREAD_H_
#define TOLVANE_BENCH_TASK_QUEUE_THREAD_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::bench {

class TaskQueueThread {
 public:
  using Task = std::function<void()>;

  TaskQueueThread();  // Starts the thread.
  // Runs what is queued, then ends the thread.
  ~TaskQueueThread();
  TaskQueueThread(const TaskQueueThread&) = delete;
  TaskQueueThread& operator=(const TaskQueueThread&) = delete;

  // Queues `task` to run on the thread, after those queued before it.
  void Post(Task task);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_TASK_QUEUE_THREAD_H_
