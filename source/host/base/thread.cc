#include "base/thread.h"

#include <system_error>
#include <utility>

namespace base {

namespace {

// The arguments are the std::thread's own copies, alive until this returns.
void ThreadMain(const std::string& name,
                const std::shared_ptr<MessageLoop>& loop) {
  internal::SetCurrentThreadName(name);
  loop->Run();
}

}  // namespace

Thread::Thread(std::string name)
    : name_(std::move(name)), loop_(std::make_shared<MessageLoop>()) {
  loop_->Shutdown();  // Takes no work until Start.
}

Thread::~Thread() { Stop(); }

bool Thread::Start() {
  if (IsRunning()) return true;
  if (stopped_from_inside_) return false;
  loop_->Restart();
  try {
    thread_ = std::thread(&ThreadMain, name_, loop_);
  } catch (const std::system_error&) {
    loop_->Shutdown();
    return false;
  }
  return true;
}

void Thread::Stop() {
  if (!IsRunning()) return;
  loop_->Quit();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Stopped from one of its own tasks: it cannot wait for itself. The loop
    // ends after this task; nothing else of it runs.
    loop_->Shutdown();
    thread_.detach();
    stopped_from_inside_ = true;
    return;
  }
  thread_.join();
  loop_->Shutdown();
}

}  // namespace base
