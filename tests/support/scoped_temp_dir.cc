#include "support/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#include "support/test_files.h"

namespace tolvane::test {
namespace {

constexpr int kAttempts = 100;

}  // namespace

ScopedTempDir::ScopedTempDir() {
  // Test programs run in parallel and share the temporary folder, so the
  // name is random and the folder must be new: a folder that exists already
  // belongs to someone else, whatever its name says.
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  std::error_code error;
  const auto base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const uint64_t random = (uint64_t{device()} << 32) | device();
    auto candidate = base / ("tolvane-test-" + std::to_string(random) + "-" +
                             std::to_string(counter++));
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = std::move(candidate);
      return;
    }
  }
  ADD_FAILURE() << "cannot create a new folder in " << base.string();
}

ScopedTempDir::~ScopedTempDir() {
  if (path_.empty()) return;  // Never made: nothing here is ours.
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
