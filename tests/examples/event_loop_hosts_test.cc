// The guide's hosts with an event loop of their own (epoll and GLib on
// Linux, a Win32 message loop on Windows) read a package the tool made:
// every asynchronous reply arrives through the host's loop, agrees with a
// synchronous read, and the host is woken no more often than there are
// replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/test_files.h"
#include "tools/cli_test_util.h"

namespace tolvane::test {
namespace {

std::vector<std::string> HostPrograms() {
  std::vector<std::string> programs;
  const std::string all = TOLVANE_EVENT_LOOP_HOSTS;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('|', start);
    if (end == std::string::npos) end = all.size();
    programs.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return programs;
}

TEST(EventLoopHostsTest, EveryReplyArrivesThroughTheHostsOwnLoop) {
  ScopedTempDir dir;
  WriteTree(dir.Child("src"), SampleFiles());
  ASSERT_EQ(RunCli(PackArgs(dir.Child("src"), dir.Child("pkg"))).exitCode, 0);
  std::vector<std::string> args = {Arg(dir.Child("pkg"))};
  for (const auto& [name, bytes] : SampleFiles()) args.push_back(name);
  const int members = static_cast<int>(args.size()) - 1;

  const std::vector<std::string> programs = HostPrograms();
  ASSERT_FALSE(programs.empty());
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const CliResult run = RunProgram(program, args, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("all replies agree"), std::string::npos) << run.out;
    int replies = -1;
    int wake_ups = -1;
    const std::size_t at = run.out.find("replies: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "replies: %d, wake-ups: %d",
                          &replies, &wake_ups),
              2)
        << run.out;
    EXPECT_EQ(replies, members);
    EXPECT_GE(wake_ups, 1);
    EXPECT_LE(wake_ups, members);
  }
}

}  // namespace
}  // namespace tolvane::test
