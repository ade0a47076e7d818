#include "base/thread.h"

#include <utility>

namespace base {

namespace {

// The argument is the thread's own copy, alive until this returns.
void ThreadMain(const std::shared_ptr<MessageLoop>& loop) { loop->Run(); }

}  // namespace

Thread::Thread(std::string name, MessageLoop::WhenIdle when_idle)
    : name_(std::move(name)), loop_(std::make_shared<MessageLoop>(when_idle)) {
  loop_->Shutdown();  // Takes no work until Start.
}

Thread::~Thread() { Stop(); }

bool Thread::Start() {
  if (IsRunning()) return true;
  if (stopped_from_inside_) return false;
  loop_->Restart();
  if (!thread_.Create([loop = loop_] { ThreadMain(loop); })) {
    loop_->Shutdown();
    return false;
  }
  // Named from here, so that it bears its name once Start returns.
  thread_.SetName(name_);
  return true;
}

void Thread::Stop() {
  if (!IsRunning()) return;
  loop_->Quit();
  if (thread_.IsCurrent()) {
    // Stopped from one of its own tasks: it cannot wait for itself. The loop
    // ends after this task; nothing else of it runs. The thread is let go
    // and marked first: discarding the queue may release a waiter that then
    // calls Start, and Shutdown's lock carries these writes to whoever sees
    // the loop shut.
    thread_.Detach();
    stopped_from_inside_ = true;
    loop_->Shutdown();
    return;
  }
  thread_.Join();
  loop_->Shutdown();
}

}  // namespace base
