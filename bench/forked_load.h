// One Load of a package in a forked child, measured there alone: its wall
// time, the growth of the child's peak resident set over what it held
// before the load, and the most threads and open descriptors the child had
// while the load ran beside what it had before.
#ifndef TOLVANE_BENCH_FORKED_LOAD_H_
#define TOLVANE_BENCH_FORKED_LOAD_H_

#include <cstdint>
#include <filesystem>
#include <string>

namespace tolvane::bench {

struct ForkedLoadOptions {
  bool verify = true;    // The signature checks.
  bool oneCore = false;  // Pins the child to the first usable core.
};

struct ForkedLoad {
  bool ran = false;  // The child ran the load and reported.
  int32_t code = -1;
  double seconds = 0;
  double growthMiB = 0;
  int extraThreads = 0;      // Most threads at once beside the child's own.
  int extraDescriptors = 0;  // The same for open descriptors.
  std::string message;       // The load's message, cut to a line.
};

ForkedLoad LoadInForkedChild(const std::filesystem::path& folder,
                             const ForkedLoadOptions& options);

// One Load in a new process, as a host's first load is: this program run
// again as `tolvane_bench load` (or `load-unchecked`) FOLDER. What the load
// sets up for the first time (the platform's crypto, the memory it touches)
// is counted; starting the process is not.
struct ChildLoad {
  bool ok = false;
  double seconds = 0;
  double growthMiB = 0;
  double bytesRead = -1;  // By read calls during Load; negative if unknown.
};

ChildLoad LoadInChild(const std::filesystem::path& folder, bool one_core,
                      bool checks = true);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_FORKED_LOAD_H_
