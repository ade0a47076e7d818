/*
 * Measures one Load in a process of its own, in two ways. LoadInForkedChild forks this process;
 * the child loads the package under a Sampler and writes one line of figures to a pipe, which the
 * parent reads to its end before it reaps the child and parses the line. LoadInChild runs this
 * executable again through RunChild and parses what that prints. In both, the order of the fields
 * read must match the order written.
 */
#include "forked_load.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/bind.h"
#include "base/utf_string_conversions.h"
#include "biz/tolvane.h"
#include "child_process.h"
#include "process_memory.h"

namespace tolvane::bench {
namespace {

constexpr auto kSampleInterval = std::chrono::microseconds(200);
constexpr std::size_t kMessageShown = 160;

int CountThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// Counts directory entries, so ".", ".." and the descriptor of the listing itself are included.
// They are in the base and in the samples alike, and drop out of extraDescriptors().
int CountDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 0;
  int count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// Watches the process's threads and descriptors until stopped.
class Sampler {
 public:
  // thread_ is the last member, so the atomics are initialized before Run starts to use them. The
  // base counts are set while Run may be going, which it never notices, as it does not read them.
  Sampler() : thread_([this] { Run(); }) {
    // Taken once the sampler's own thread runs.
    baseThreads_ = CountThreads();
    baseDescriptors_ = CountDescriptors();
  }
  ~Sampler() { Stop(); }

  void Stop() {
    // May be called twice: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing more.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int extraThreads() const { return std::max(0, maxThreads_.load() - baseThreads_); }
  int extraDescriptors() const {
    return std::max(0, maxDescriptors_.load() - baseDescriptors_);
  }

 private:
  void Run() {
    while (!stop_.load()) {
      // A separate load and store suffice for the maximum, since Run is the one writer. A thread
      // that lives between two samples is not seen.
      maxThreads_.store(std::max(maxThreads_.load(), CountThreads()));
      maxDescriptors_.store(std::max(maxDescriptors_.load(), CountDescriptors()));
      std::this_thread::sleep_for(kSampleInterval);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> maxThreads_{0};
  std::atomic<int> maxDescriptors_{0};
  int baseThreads_ = 0;
  int baseDescriptors_ = 0;
  std::thread thread_;
};

[[noreturn]] void RunInChild(const std::filesystem::path& folder,
                             const ForkedLoadOptions& options, int out_fd) {
  // Pinned before the Sampler and the load start threads, because new threads inherit the affinity
  // mask of the one that creates them.
  if (options.oneCore) PinToFirstUsableCore();
  Tolvane package;
  package.SetRootPath(base::SysUTF8ToWide(folder.string()));
  package.SetVerifySign(options.verify);
  OpResult result;
  // Its own directory read takes a descriptor now and then: counted in the
  // base as well.
  Sampler sampler;
  // Growth is the later peak less this figure. The reset keeps a higher peak from before the load
  // out of it.
  const double host_mib = StatusMiB("VmRSS");
  ResetPeakResident();
  const auto start = std::chrono::steady_clock::now();
  package.Load(base::BindRepeating(
      [](OpResult* out, OpResult r) { *out = std::move(r); }, &result));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  const double peak_mib = StatusMiB("VmHWM");
  sampler.Stop();
  // Cut and freed of newlines, because the parent takes the message with a single getline.
  std::string message = result.message.substr(0, kMessageShown);
  std::replace(message.begin(), message.end(), '\n', ' ');
  char line[128];
  const int length =
      std::snprintf(line, sizeof line, "%.6f %.3f %d %d %d ", seconds,
                    peak_mib - host_mib, result.code, sampler.extraThreads(),
                    sampler.extraDescriptors());
  std::string report(line, static_cast<std::size_t>(std::max(0, length)));
  report += message;
  if (write(out_fd, report.data(), report.size()) < 0) _exit(1);
  // Leaves without running destructors or flushing stdio buffers copied from the parent.
  _exit(0);
}

}  // namespace

ForkedLoad LoadInForkedChild(const std::filesystem::path& folder,
                             const ForkedLoadOptions& options) {
  ForkedLoad load;
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) return load;
  // Empties the buffer before it is copied by fork, so that pending text cannot be printed by both
  // processes.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunInChild(folder, options, fds[1]);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return load;
  }
  std::string output;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // A child that was killed or exited with another status leaves the defaults: ran false and code
  // -1.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return load;
  std::istringstream fields(output);
  fields >> load.seconds >> load.growthMiB >> load.code >> load.extraThreads >>
      load.extraDescriptors;
  std::getline(fields >> std::ws, load.message);
  // With an empty message getline fails although the numbers were read, so output that is not
  // empty counts as a report too.
  load.ran = static_cast<bool>(fields) || !output.empty();
  return load;
}

ChildLoad LoadInChild(const std::filesystem::path& folder, bool one_core,
                      bool checks) {
  ChildOptions options;
  options.captureOutput = true;
  options.pinToOneCore = one_core;
  const ChildRun run = RunChild(
      {"/proc/self/exe", checks ? "load" : "load-unchecked", folder.string()},
      options);
  ChildLoad load;
  std::istringstream fields(run.output);
  int code = -1;
  fields >> load.seconds >> load.growthMiB >> code >> load.bytesRead;
  load.ok = run.ok && code == kResultOk;
  if (!load.ok) std::fprintf(stderr, "load of %s failed\n", folder.c_str());
  return load;
}

}  // namespace tolvane::bench
