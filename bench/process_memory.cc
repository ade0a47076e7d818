/*
 * Reads memory and I/O figures of the calling process from /proc/self and from glibc's allocator,
 * each call opening its source anew so that the value is current.
 */
#include "process_memory.h"

#include <malloc.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvane::bench {
namespace {

constexpr double kKiBPerMiB = 1024.0;
// Writing this to clear_refs resets the peak resident set.
constexpr char kResetPeak[] = "5";

}  // namespace

double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  // The colon makes the whole field name match. "VmRSS:  2048 kB" leaves "  2048 kB", which parses
  // to 2048 and returns 2 MiB.
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    double kib = 0;
    value >> kib;
    return kib / kKiBPerMiB;
  }
  return 0;
}

bool ResetPeakResident() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << kResetPeak;
  // The stream buffers the text; the flush does the write, so a refusal by the kernel shows in the
  // state returned.
  clear_refs.flush();
  return static_cast<bool>(clear_refs);
}

double IoCounter(const char* field) {
  std::ifstream io("/proc/self/io");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(io, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    double count = -1;
    value >> count;
    return count;
  }
  return -1;
}

double HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps on their own are counted in hblkhd, not in uordblks.
  return static_cast<double>(info.uordblks + info.hblkhd);
}

}  // namespace tolvane::bench
