/*
 * Drives a progress line through Begin, Advance and End into a string stream and checks the text.
 * Drawing needs both a terminal and a total above the threshold; the line is redrawn with carriage
 * returns and closed by one newline.
 */
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tolvane::cli {
namespace {

// The smallest total that is drawn, since a total equal to the threshold is not.
constexpr uint64_t kLarge = ProgressLine::kThresholdBytes + 1;

TEST(ProgressLineTest, ShownOnATerminalForLargeStepsOnly) {
  struct Case {
    bool terminal;
    uint64_t total;
    bool shown;
  };
  const Case cases[] = {
      {true, kLarge, true},
      {true, ProgressLine::kThresholdBytes, false},
      {false, kLarge, false},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    ProgressLine progress(err, c.terminal, "packing");
    progress.Begin(c.total);
    progress.Advance(c.total);
    progress.End();
    EXPECT_EQ(!err.str().empty(), c.shown) << c.total << " " << c.terminal;
  }
}

TEST(ProgressLineTest, RewritesOneLineAndEndsIt) {
  std::ostringstream err;
  ProgressLine progress(err, true, "packing");
  progress.Begin(kLarge);
  // The division drops any remainder, so these steps alone may stop just short of the total.
  for (int i = 0; i < 1000; ++i) progress.Advance(kLarge / 1000);
  progress.Advance(kLarge);  // Past the total: clamped to 100%.
  progress.End();
  const std::string text = err.str();
  EXPECT_EQ(text.find('\n'), text.size() - 1);  // One line, ended once.
  EXPECT_NE(text.find("packing: 0 of 4 MB, 0%"), std::string::npos) << text;
  EXPECT_NE(text.rfind("4 of 4 MB, 100%\n"), std::string::npos) << text;
  // Redrawn once per percent at most, not once per call.
  EXPECT_LE(std::count(text.begin(), text.end(), '\r'), 101);
}

}  // namespace
}  // namespace tolvane::cli
