/*
 * Converts between UTF-8, paths and wide strings, and reads and writes whole files for tests.
 * Native paths are wide on Windows and bytes elsewhere, so each path conversion has two branches.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/utf_string_conversions.h"

namespace tolvane::test {

std::filesystem::path Utf8Path(const std::string& utf8) {
#if defined(_WIN32)
  return std::filesystem::path(base::SysUTF8ToWide(utf8));
#else
  return std::filesystem::path(utf8);
#endif
}

base::FilePath ToFilePath(const std::filesystem::path& path) {
#if defined(_WIN32)
  return base::FilePath(path.native());
#else
  return base::FilePath::FromUTF8Unsafe(path.native());
#endif
}

base::WideString ToWide(const std::filesystem::path& path) {
#if defined(_WIN32)
  return path.native();
#else
  return base::SysUTF8ToWide(path.native());
#endif
}

base::WideString Wide(const std::string& utf8) {
  return base::SysUTF8ToWide(utf8);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  // An error here is left to the check below: without the folder the stream does not open, and
  // good() is false.
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

// A file that cannot be opened reads as an empty string, without failing the test.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path SourcePath(const std::string& relative) {
  // The environment variable, when set, wins over the path built in at compile time.
  const char* top = std::getenv("TOLVANE_SOURCE_DIR");
  return Utf8Path(top ? top : TOLVANE_DEFAULT_SOURCE_DIR) / Utf8Path(relative);
}

}  // namespace tolvane::test
