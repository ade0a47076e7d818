// This process's memory as the kernel and the allocator see it.
#ifndef TOLVANE_BENCH_PROCESS_MEMORY_H_
#define TOLVANE_BENCH_PROCESS_MEMORY_H_

namespace tolvane::bench {

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 if absent.
double StatusMiB(const char* field);

// Starts the peak resident set (VmHWM) over from the current one. False if
// the kernel does not allow it.
bool ResetPeakResident();

// Bytes the allocator has handed out and not had back.
double HeapBytesInUse();

// A counter of /proc/self/io ("rchar": bytes that read calls returned);
// negative if absent.
double IoCounter(const char* field);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_PROCESS_MEMORY_H_
