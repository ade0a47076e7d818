#include "support/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "support/test_files.h"

namespace tolvane::test {

ScopedTempDir::ScopedTempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp =
      std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  path_ = base / ("tolvane-test-" + std::to_string(stamp) + "-" +
                  std::to_string(counter++));
  std::filesystem::create_directories(path_, error);
  EXPECT_FALSE(error) << "cannot create " << path_.string();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  // Restore permissions that a test took away, so everything can go.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

std::filesystem::path ScopedTempDir::Child(const std::string& relative) const {
  return path_ / Utf8Path(relative);
}

base::FilePath ScopedTempDir::ChildFilePath(const std::string& relative) const {
  return ToFilePath(Child(relative));
}

}  // namespace tolvane::test
