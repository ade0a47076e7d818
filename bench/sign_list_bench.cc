/*
 * Writes folders that hold nothing but a costly SIGN.json, then times loads of them in forked
 * children. WriteSignListData must have run under the same root, since BenchSignList takes the
 * text's size from the file on disk. Each case is loaded checked and unchecked, on all cores and
 * on one, and the results gather in seconds[checked][one_core]. Peak growth is judged for every
 * case, the time ratios just for those marked timed.
 */
#include "sign_list_bench.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench_stats.h"
#include "forked_load.h"
#include "section_report.h"

namespace tolvane::bench {
namespace {

namespace fs = std::filesystem;

// The largest SIGN.json a load reads.
constexpr std::size_t kFullText = (std::size_t{64} << 20) - 1;
constexpr int kRepetitions = 3;
constexpr double kMiB = 1024.0 * 1024.0;
// Names of four characters from 64: up to 2^24 distinct ones.
constexpr char kNameDigits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Four digits of 6 bits each make 24 bits, so each number below this limit has a name of its own.
constexpr uint32_t kNameSpace = uint32_t{1} << 24;
// An odd multiplier: a permutation of the 2^24 names, so that the text is
// in no useful order.
constexpr uint32_t kShuffle = 0x9E3779B1u;
// Targets: the checked load of many names against the unchecked one, and
// any load's growth beyond the text against the text.
constexpr double kCheckedVsUnchecked = 1.5;
constexpr double kGrowthBeyondTextPerByte = 2;

enum class Shape { kShortNames, kLongName, kLongInvalidName, kUnclosed };

struct Case {
  const char* label;
  Shape shape;
  std::size_t fullCount;  // Names, for kShortNames.
  bool timed;             // Checked against unchecked time.
};

// N short names take 9 * N + 1 bytes: 7,400,000 give 66,600,001, just under the 67,108,863 of
// kFullText, and 1,900,000 give 17,100,001, about 16.3 MiB.
const Case kCases[] = {
    {"signlist_names_7m4", Shape::kShortNames, 7400000, true},
    {"signlist_names_1m9", Shape::kShortNames, 1900000, false},
    {"signlist_long_name", Shape::kLongName, 0, false},
    {"signlist_long_invalid_name", Shape::kLongInvalidName, 0, false},
    {"signlist_unclosed", Shape::kUnclosed, 0, false},
};

fs::path Folder(const fs::path& root, const Case& c) { return root / c.label; }

// Rounds to the nearest count and never returns 0: 1,900,000 at scale 0.1 is 190,000, and at scale
// 0 it is 1.
std::size_t Scaled(std::size_t full, double scale) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(
                                      static_cast<double>(full) * scale)));
}

std::string ShortNames(std::size_t count) {
  // Past 2^24 the names would start to repeat, so the count stops there.
  count = std::min<std::size_t>(count, kNameSpace);
  std::string text = "{";
  // An entry is a comma, two quotes, four characters, a colon and a 0, nine bytes in all;
  // reserving them avoids regrowing a text of many megabytes.
  text.reserve(count * 9 + 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The product wraps modulo 2^32, which leaves its low 24 bits exact. For i = 1 they are
    // 0x3779B1; taken 6 bits at a time from the low end that is 49, 38, 55, 13, the name "xm3N".
    uint32_t name = (static_cast<uint32_t>(i) * kShuffle) & (kNameSpace - 1);
    text += i == 0 ? "\"" : ",\"";
    for (int digit = 0; digit < 4; ++digit, name >>= 6) text += kNameDigits[name & 63];
    text += "\":0";
  }
  text += "}";
  return text;
}

std::string Text(const Case& c, double scale) {
  const std::size_t length = Scaled(kFullText, scale);
  switch (c.shape) {
    case Shape::kShortNames:
      return ShortNames(Scaled(c.fullCount, scale));
    case Shape::kLongName:
      // The six bytes taken off are the two before the name and the four after it, so the whole
      // text is exactly `length` bytes.
      return "{\"" + std::string(length - 6, 'n') + "\":0}";
    case Shape::kLongInvalidName:
      // The byte 0xFF occurs nowhere in valid UTF-8, so the name is invalid from its first byte.
      return "{\"" + std::string(length - 6, '\xFF') + "\":0}";
    case Shape::kUnclosed:
      // Each byte opens an array inside the one before, so the nesting is as deep as the text is
      // long.
      return std::string(length, '[');
  }
  return std::string();
}

}  // namespace

bool WriteSignListData(const fs::path& root, double scale, std::string* error) {
  for (const Case& c : kCases) {
    fs::create_directories(Folder(root, c));
    std::ofstream out(Folder(root, c) / "SIGN.json", std::ios::binary);
    out << Text(c, scale);
    if (!out) {
      *error = "cannot write " + Folder(root, c).string();
      return false;
    }
  }
  return true;
}

int BenchSignList(const fs::path& root) {
  int missed = 0;
  for (const Case& c : kCases) {
    const fs::path folder = Folder(root, c);
    // The size on disk already reflects the scale the data was written at, so no scale is passed
    // in.
    const double text_mib = static_cast<double>(fs::file_size(folder / "SIGN.json")) / kMiB;
    // Checked and unchecked, on one core and on all, in turn.
    std::vector<double> seconds[2][2];
    double growth = 0;
    int threads = 0, descriptors = 0;
    std::string message;
    // Three rounds of four loads. Taking the modes in turn spreads a drift in the machine's speed
    // over all of them, and lets the ratios below pair loads of the same round.
    for (int rep = 0; rep < kRepetitions; ++rep) {
      for (int checked = 0; checked < 2; ++checked) {
        for (int one_core = 0; one_core < 2; ++one_core) {
          ForkedLoadOptions options;
          options.verify = checked == 1;
          options.oneCore = one_core == 1;
          const ForkedLoad load = LoadInForkedChild(folder, options);
          if (!load.ran) {
            std::fprintf(stderr, "%s: the load did not report\n", c.label);
            continue;
          }
          // The load's code is not consulted: a load that ends in an error is timed like one that
          // succeeds. The last message is printed below to show how it ended.
          seconds[checked][one_core].push_back(load.seconds);
          growth = std::max(growth, load.growthMiB);
          threads = std::max(threads, load.extraThreads);
          descriptors = std::max(descriptors, load.extraDescriptors);
          message = load.message;
        }
      }
    }
    const std::string label = c.label;
    PrintFigure(label + "_text", text_mib, "MiB");
    PrintFigure(label + "_checked", Median(seconds[1][0]), "s");
    PrintFigure(label + "_checked_one_core", Median(seconds[1][1]), "s");
    PrintFigure(label + "_unchecked", Median(seconds[0][0]), "s");
    PrintFigure(label + "_unchecked_one_core", Median(seconds[0][1]), "s");
    PrintFigure(label + "_peak_growth", growth, "MiB");
    PrintFigure(label + "_extra_threads", threads, "threads");
    PrintFigure(label + "_extra_descriptors", descriptors, "descriptors");
    std::printf("# %s: %s\n", c.label, message.substr(0, 80).c_str());
    // Growth less the text itself, in units of the text: 160 MiB of growth for a 64 MiB text is
    // 1.5. The limit of 2 thus allows a growth of three times the text.
    const double beyond = (growth - text_mib) / text_mib;
    PrintFigure(label + "_growth_beyond_text_vs_text", beyond, "x");
    missed += PrintTargetAtMost(label + "_growth_beyond_text_vs_text", beyond,
                                kGrowthBeyondTextPerByte) ? 0 : 1;
    if (!c.timed) continue;
    // The second index is 0 for all cores and 1 for one core, so each ratio compares runs on the
    // same cores.
    const double spread = PrintMedianRatio(label + "_checked_vs_unchecked",
                                           seconds[1][0], seconds[0][0]);
    const double single = PrintMedianRatio(label + "_checked_vs_unchecked_one_core",
                                           seconds[1][1], seconds[0][1]);
    missed += PrintTargetAtMost(label + "_checked_vs_unchecked", spread,
                                kCheckedVsUnchecked) ? 0 : 1;
    missed += PrintTargetAtMost(label + "_checked_vs_unchecked_one_core", single,
                                kCheckedVsUnchecked) ? 0 : 1;
  }
  return missed;
}

}  // namespace tolvane::bench
