// Runs another program to its end and reports its wall time and peak
// memory, as the kernel accounts them for that child alone.
#ifndef TOLVANE_BENCH_CHILD_PROCESS_H_
#define TOLVANE_BENCH_CHILD_PROCESS_H_

#include <string>
#include <vector>

namespace tolvane::bench {

struct ChildRun {
  bool ok = false;        // Started, and exited with status 0.
  double seconds = 0;     // From start to exit.
  double maxRssMiB = 0;   // The child's peak resident set.
  std::string output;     // Its standard output, when captured.
};

struct ChildOptions {
  bool captureOutput = false;  // Otherwise standard output goes to /dev/null.
  bool pinToOneCore = false;   // Runs the child on the first usable core.
};

// Pins the calling process (or, after fork, the child) to the first core it
// may run on. Only system calls: safe between fork and exec.
void PinToFirstUsableCore();

// Runs argv[0] (looked up in PATH) with the arguments `argv`.
ChildRun RunChild(const std::vector<std::string>& argv,
                  const ChildOptions& options = ChildOptions());

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_CHILD_PROCESS_H_
