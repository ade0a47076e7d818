/*
 * Turns byte counts into one line that a carriage return redraws in place, and only when the whole
 * percent changes; Begin must come first, as it sets the total.
 */
#include "cli/progress_line.h"

#include <utility>

namespace tolvane::cli {
namespace {

constexpr uint64_t kMegabyte = uint64_t{1} << 20;

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, bool is_terminal, std::string verb)
    : err_(err), isTerminal_(is_terminal), verb_(std::move(verb)) {}

void ProgressLine::Begin(uint64_t total_bytes) {
  total_ = total_bytes;
  done_ = 0;
  lastPercent_ = -1;
  shown_ = isTerminal_ && total_bytes > kThresholdBytes;
  if (shown_) Draw();
}

void ProgressLine::Advance(uint64_t bytes) {
  done_ += bytes;
  if (shown_) Draw();
}

void ProgressLine::End() {
  if (!shown_) return;
  err_ << "\n";
  err_.flush();
  shown_ = false;
}

void ProgressLine::Draw() {
  // Clamped so the line stops at 100%. total_ is not zero here, because a step must exceed the
  // threshold to be shown.
  const uint64_t done = done_ < total_ ? done_ : total_;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  err_ << "\r" << verb_ << ": " << done / kMegabyte << " of "
       << total_ / kMegabyte << " MB, " << percent << "%";
  err_.flush();
}

}  // namespace tolvane::cli
