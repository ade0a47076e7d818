// The host's UI thread for tests: a thread that runs the UI message loop
// from construction to destruction.
#ifndef TOLVANE_TESTS_SUPPORT_UI_THREAD_H_
#define TOLVANE_TESTS_SUPPORT_UI_THREAD_H_

#include <chrono>
#include <functional>
#include <thread>

#include "base/callback.h"

namespace tolvane::test {

// Only guards against a hang; nothing in the tests is expected to take long.
constexpr auto kLongWait = std::chrono::seconds(30);

// Posts `task` to the host's UI message loop.
void PostToUi(base::OnceClosure task);

class UiThread {
 public:
  UiThread();
  ~UiThread();  // Quits the loop and waits for the thread.
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  std::thread::id id() const { return id_; }

  // Runs `task` on the UI thread and waits until it has run.
  static void RunAndWait(std::function<void()> task);
  // Returns once everything posted to the UI loop before the call has run.
  static void Flush();

 private:
  std::thread thread_;
  std::thread::id id_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_UI_THREAD_H_
