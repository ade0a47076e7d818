// The "signlist" section: packages whose SIGN.json is as large as a load
// takes (64 MiB) in the shapes that cost a parse the most: millions of short
// names of files that are not there, one very long name (of valid and of
// invalid UTF-8), and nesting that never closes. Each is loaded with checks
// on and off, on one core and on all, and its time and peak memory growth
// are printed.
#ifndef TOLVANE_BENCH_SIGN_LIST_BENCH_H_
#define TOLVANE_BENCH_SIGN_LIST_BENCH_H_

#include <filesystem>
#include <string>

namespace tolvane::bench {

// Writes the packages under `root` at `scale`. False with `*error` set on
// failure.
bool WriteSignListData(const std::filesystem::path& root, double scale,
                       std::string* error);

// Measures and prints the figures and their targets; the number of targets
// missed.
int BenchSignList(const std::filesystem::path& root);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_SIGN_LIST_BENCH_H_
