/*
 * Runs a program through fork and exec with its standard output sent to a pipe or to /dev/null,
 * drains the pipe, then reaps the child with wait4 for its exit status and peak memory. The
 * argument array and the output descriptor are made before the fork, because the child may not
 * allocate. A run with ok false may still carry output and times, as when the program exits with
 * status 1.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tolvane::bench {
namespace {

constexpr double kKiBPerMiB = 1024.0;
constexpr int kExecFailed = 127;

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecChild(const std::vector<char*>& args, int out_fd,
                            bool pin) {
  if (pin) PinToFirstUsableCore();
  dup2(out_fd, STDOUT_FILENO);
  execvp(args[0], args.data());
  _exit(kExecFailed);
}

}  // namespace

void PinToFirstUsableCore() {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof(usable), &usable) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &usable)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof(one), &one);
    return;
  }
}

ChildRun RunChild(const std::vector<std::string>& argv,
                  const ChildOptions& options) {
  ChildRun run;
  std::vector<char*> args;
  // The pointers borrow from the strings of argv, so argv must stay unchanged until the exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  int out_fd = -1;
  if (options.captureOutput) {
    if (pipe(pipe_fds) != 0) return run;
    out_fd = pipe_fds[1];
  } else {
    out_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out_fd < 0) return run;
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) ExecChild(args, out_fd, options.pinToOneCore);
  // The parent drops its copy of the write end; while it held one, the read loop below would never
  // see end of file.
  close(out_fd);
  if (pid < 0) {
    if (options.captureOutput) close(pipe_fds[0]);
    return run;
  }
  // Drained before the wait: a child that fills the pipe blocks in write and could not exit.
  if (options.captureOutput) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
      run.output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(
                    std::chrono::steady_clock::now() - start)
                    .count();
  run.maxRssMiB = static_cast<double>(usage.ru_maxrss) / kKiBPerMiB;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace tolvane::bench
