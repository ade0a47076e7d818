// Printing for the sections that keep their code in files of their own:
// figures as `name: value unit` lines, ratios as the median of the ratios of
// paired repetitions, and targets as `# target` lines.
#ifndef TOLVANE_BENCH_SECTION_REPORT_H_
#define TOLVANE_BENCH_SECTION_REPORT_H_

#include <string>
#include <vector>

namespace tolvane::bench {

void PrintFigure(const std::string& name, double value, const char* unit);

// Prints and returns the median of numerators[i] / denominators[i], with
// the least and the greatest beside it.
double PrintMedianRatio(const std::string& name,
                        const std::vector<double>& numerators,
                        const std::vector<double>& denominators);

// Prints whether `value` is at most `limit`; true when it is.
bool PrintTargetAtMost(const std::string& name, double value, double limit);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_SECTION_REPORT_H_
