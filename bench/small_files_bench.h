// The "smallfiles" section: a package of many small signed files and no
// archive, loaded with checks on one core and on all, beside the bare loop
// that checks the same files one after another (open, read, SHA-1, RSA
// verify with libcrypto, per file).
#ifndef TOLVANE_BENCH_SMALL_FILES_BENCH_H_
#define TOLVANE_BENCH_SMALL_FILES_BENCH_H_

#include <filesystem>
#include <string>

namespace tolvane::bench {

// Writes the package under `root`, signed with `private_key_pem`, at
// `scale`. False with `*error` set on failure.
bool WriteSmallFilesData(const std::filesystem::path& root, double scale,
                         const std::string& private_key_pem, std::string* error);

// Measures and prints the figures and their targets; the number of targets
// missed.
int BenchSmallFiles(const std::filesystem::path& root,
                    const std::string& public_pem_path, double scale);

}  // namespace tolvane::bench

#endif  // TOLVANE_BENCH_SMALL_FILES_BENCH_H_
