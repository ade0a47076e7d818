// Small file helpers for tests.
#ifndef TOLVANE_TESTS_SUPPORT_TEST_FILES_H_
#define TOLVANE_TESTS_SUPPORT_TEST_FILES_H_

#include <filesystem>
#include <string>

#include "base/file_path.h"
#include "base/string_types.h"

namespace tolvane::test {

// A std::filesystem path from UTF-8, on every platform.
std::filesystem::path Utf8Path(const std::string& utf8);
base::FilePath ToFilePath(const std::filesystem::path& path);
// The UTF-16 form the interface takes.
base::WideString ToWide(const std::filesystem::path& path);
base::WideString Wide(const std::string& utf8);

// Writes `bytes` to `path`, creating parent folders; fails the test if not.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A file of the source tree, by its path from the top (TOLVANE_SOURCE_DIR).
std::filesystem::path SourcePath(const std::string& relative);

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_TEST_FILES_H_
