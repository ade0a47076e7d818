/*
 * Makes a randomly named folder under /dev/shm when its device number differs from that of the
 * given path, and removes it on destruction.
 */
#include "support/other_file_system.h"

#include <random>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace tolvane::test {
namespace fs = std::filesystem;

OtherFileSystemDir::OtherFileSystemDir(const fs::path& near) {
#if !defined(_WIN32)
  const fs::path shm = "/dev/shm";
  struct stat here {};
  struct stat there {};
  if (::stat(near.c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
      here.st_dev == there.st_dev)
    return;
  std::random_device random;
  const fs::path dir = shm / ("tolvane-test-" + std::to_string(random()));
  std::error_code error;
  // False for a folder that exists already, so the destructor does not remove one made by someone
  // else.
  if (fs::create_directory(dir, error)) path_ = dir;
#else
  (void)near;
#endif
}

OtherFileSystemDir::~OtherFileSystemDir() {
  std::error_code error;
  if (path_) fs::remove_all(*path_, error);
}

}  // namespace tolvane::test
