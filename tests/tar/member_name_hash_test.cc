// The member name hash is seeded per process: names that collide in one
// process do not in the next, so they cannot be prepared offline.
#include "tar/member_name_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

namespace tolvane {
namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// The hash of `name` in a process of its own; none if it printed none.
std::optional<uint64_t> HashInAnotherProcess(const test::ScopedTempDir& dir,
                                             int run, const std::string& name) {
  const std::filesystem::path out = dir.Child("hash" + std::to_string(run));
  std::string command = Quote(TOLVANE_HASH_PRINT_PATH) + " " + Quote(name) +
                        " >" + Quote(out.u8string());
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of the whole line.
  command = Quote(command);
#endif
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // Hexadecimal digits and a line end (CR LF on Windows).
  const std::string text = test::ReadFile(out);
  char* end = nullptr;
  const uint64_t hash = std::strtoull(text.c_str(), &end, 16);
  if (end == text.c_str()) return std::nullopt;
  return hash;
}

TEST(MemberNameHashTest, TheHashOfANameDiffersBetweenProcesses) {
  test::ScopedTempDir dir;
  const std::string name = "textures/stone.png";
  const uint64_t here = HashMemberName(name);
  ASSERT_EQ(HashMemberName(name), here);  // Stable within the process.
  const std::optional<uint64_t> first = HashInAnotherProcess(dir, 1, name);
  const std::optional<uint64_t> second = HashInAnotherProcess(dir, 2, name);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, here);
  EXPECT_NE(*second, here);
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace tolvane
