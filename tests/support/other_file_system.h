// A scratch folder on another file system than a given path, for tests of
// what reads may follow links onto: the memory file system of /dev/shm
// where it is one, else none (the test then skips).
#ifndef TOLVANE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_
#define TOLVANE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_

#include <filesystem>
#include <optional>

namespace tolvane::test {

// A fresh folder, removed at the end, on another file system than `near`.
class OtherFileSystemDir {
 public:
  explicit OtherFileSystemDir(const std::filesystem::path& near);
  ~OtherFileSystemDir();
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

  // None where no other file system could be had.
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_OTHER_FILE_SYSTEM_H_
