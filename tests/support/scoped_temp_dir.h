// A fresh folder for one test, removed with everything in it at the end.
#ifndef TOLVANE_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
#define TOLVANE_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_

#include <filesystem>
#include <string>

#include "base/file_path.h"

namespace tolvane::test {

class ScopedTempDir {
 public:
  ScopedTempDir();  // Creates it; the test fails if it cannot.
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `relative` (UTF-8) inside the folder.
  std::filesystem::path Child(const std::string& relative) const;
  base::FilePath ChildFilePath(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_SCOPED_TEMP_DIR_H_
