/*
 * Prints figures, ratios and target verdicts to standard output, flushing after each line; the
 * ratio and target printers also hand their result back for the caller's tally.
 */
#include "section_report.h"

#include <algorithm>
#include <cstdio>

#include "bench_stats.h"

namespace tolvane::bench {

void PrintFigure(const std::string& name, double value, const char* unit) {
  std::printf("%s: %.4g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

double PrintMedianRatio(const std::string& name,
                        const std::vector<double>& numerators,
                        const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i)
    if (denominators[i] > 0) ratios.push_back(numerators[i] / denominators[i]);
  const double ratio = Median(ratios);
  // This also keeps the dereferences below away from an empty range, when no pair had a positive
  // denominator.
  if (ratios.size() < 2) {
    PrintFigure(name, ratio, "x");
    return ratio;
  }
  std::printf("%s: %.4g x (min %.4g, max %.4g, %zu runs)\n", name.c_str(), ratio,
              *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), ratios.size());
  std::fflush(stdout);
  return ratio;
}

bool PrintTargetAtMost(const std::string& name, double value, double limit) {
  // Judged on the unrounded value: 1.504 against 1.5 is missed, though both print as 1.5. A NaN is
  // missed as well.
  const bool met = value <= limit;
  std::printf("# target %s <= %.3g: %.3g %s\n", name.c_str(), limit, value,
              met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

}  // namespace tolvane::bench
