/*
 * Runs posted tasks in order on one thread. Post wakes it only when the queue was empty, and Loop
 * swaps the whole queue out and runs the batch unlocked, so a task may itself call Post.
 */
#include "task_queue_thread.h"

#include <utility>

namespace tolvane::bench {

// thread_ is the last member, so Loop starts with the others already built.
TaskQueueThread::TaskQueueThread() : thread_(&TaskQueueThread::Loop, this) {}

TaskQueueThread::~TaskQueueThread() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TaskQueueThread::Post(Task task) {
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    was_empty = queue_.empty();
    queue_.push_back(std::move(task));
  }
  if (was_empty) wake_.notify_one();
}

void TaskQueueThread::Loop() {
  std::vector<Task> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    batch.swap(queue_);
    lock.unlock();
    for (Task& task : batch) task();
    batch.clear();
    lock.lock();
  }
}

}  // namespace tolvane::bench
