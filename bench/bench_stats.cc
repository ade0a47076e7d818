/*
 * Picks order statistics by partly sorting a copy of the values.
 */
#include "bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tolvane::bench {

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  const auto last = static_cast<double>(values.size() - 1);
  // Rounds to the nearest index, halves upward: four values at 0.5 give lround(1.5) = 2, the third
  // smallest.
  const auto rank = static_cast<std::size_t>(std::lround(fraction * last));
  std::nth_element(values.begin(), values.begin() + rank, values.end());
  return values[rank];
}

double Median(std::vector<double> values) {
  return Percentile(std::move(values), 0.5);
}

}  // namespace tolvane::bench
