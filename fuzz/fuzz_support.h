// What the fuzz targets share: a private scratch folder for one fuzzing
// process (made at first use, removed at exit), so that the targets can hand
// files to code that reads them from disk, and a check that turns a broken
// promise into a finding.
#ifndef TOLVANE_FUZZ_FUZZ_SUPPORT_H_
#define TOLVANE_FUZZ_FUZZ_SUPPORT_H_

#include <filesystem>
#include <string>

namespace tolvane::fuzz {

// The process's scratch folder; aborts if it cannot be made.
const std::filesystem::path& ScratchDir();

// Replaces the file at `path` with `bytes`; aborts on failure.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// Aborts with `what` unless `condition` holds: libFuzzer reports the input.
void Check(bool condition, const char* what);

}  // namespace tolvane::fuzz

#endif  // TOLVANE_FUZZ_FUZZ_SUPPORT_H_
