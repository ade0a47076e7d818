/*
 * Gives the fuzz targets one scratch folder per process and turns failures into aborts. The first
 * ScratchDir call builds the static Scratch, and later calls return the same path. Failed file
 * work ends in Fail, a failed Check in its own abort, so callers need no error handling.
 */
#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace tolvane::fuzz {
namespace {

[[noreturn]] void Fail(const char* what, const std::filesystem::path& path) {
  std::fprintf(stderr, "fuzz scratch: %s %s\n", what, path.c_str());
  std::abort();
}

std::filesystem::path MakeScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tolvane-fuzz-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the buffer must be writable and then holds the real
  // path.
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make", pattern);
  return pattern;
}

// Removes the folder at normal exit; a crash leaves it for the post-mortem.
struct Scratch {
  Scratch() : path(MakeScratchDir()) {}
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchDir() {
  static const Scratch scratch;
  return scratch.path;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes, so the test below also sees late write errors.
  out.close();
  if (!out) Fail("cannot write", path);
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace tolvane::fuzz
