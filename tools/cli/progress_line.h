// A progress line on standard error ("packing: 12 of 340 MB, 3%"), rewritten
// in place, shown only on a terminal and only for steps of more than a few
// megabytes, so that scripts and small packages see nothing of it.
#ifndef TOLVANE_TOOLS_CLI_PROGRESS_LINE_H_
#define TOLVANE_TOOLS_CLI_PROGRESS_LINE_H_

#include <cstdint>
#include <ostream>
#include <string>

#include "authoring/progress.h"

namespace tolvane::cli {

class ProgressLine final : public authoring::Progress {
 public:
  // Steps of this many bytes or fewer show nothing.
  static constexpr uint64_t kThresholdBytes = uint64_t{4} << 20;

  ProgressLine(std::ostream& err, bool is_terminal, std::string verb);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Begin(uint64_t total_bytes) override;
  void Advance(uint64_t bytes) override;
  void End() override;

 private:
  void Draw();

  std::ostream& err_;
  const bool isTerminal_;
  const std::string verb_;
  bool shown_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  int lastPercent_ = -1;
};

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_PROGRESS_LINE_H_
