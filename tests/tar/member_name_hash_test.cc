// The member name hash is seeded per process: names that collide in one
// process do not in the next, so they cannot be prepared offline.
#include "tar/member_name_hash.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"

namespace tolvane {
namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIx64 "\n", value);
  return text;
}

// The hash of `name` in a process of its own.
std::string HashInAnotherProcess(const test::ScopedTempDir& dir, int run,
                                 const std::string& name) {
  const std::string out = dir.Child("hash" + std::to_string(run)).u8string();
  std::string command = Quote(TOLVANE_HASH_PRINT_PATH) + " " + Quote(name) +
                        " >" + Quote(out);
#if defined(_WIN32)
  // cmd.exe drops the outer quotes of the whole line.
  command = Quote(command);
#endif
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return test::ReadFile(dir.Child("hash" + std::to_string(run)));
}

TEST(MemberNameHashTest, TheHashOfANameDiffersBetweenProcesses) {
  test::ScopedTempDir dir;
  const std::string name = "textures/stone.png";
  const std::string here = Hex(HashMemberName(name));
  ASSERT_EQ(Hex(HashMemberName(name)), here);  // Stable within the process.
  const std::string first = HashInAnotherProcess(dir, 1, name);
  const std::string second = HashInAnotherProcess(dir, 2, name);
  ASSERT_EQ(first.size(), here.size()) << first;
  ASSERT_EQ(second.size(), here.size()) << second;
  EXPECT_NE(first, here);
  EXPECT_NE(second, here);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace tolvane
