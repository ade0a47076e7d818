// Timings, and order statistics over repeated measurements.
#ifndef TOLVANE_BENCH_BENCH_STATS_H_
#define TOLVANE_BENCH_BENCH_STATS_H_

#include <chrono>
#include <vector>

namespace tolvane::bench {

// The value below which `fraction` (0 to 1) of `values` lie, nearest rank;
// 0 for no values.
double Percentile(std::vector<double> values, double fraction);

// Percentile(values, 0.5).
double Median(std::vector<double> values);

// The seconds from `start` to now, on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_BENCH_STATS_H_
