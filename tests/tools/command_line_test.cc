#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace tolvane::cli {
namespace {

const std::vector<OptionSpec> kOptions = {
    {"key", true, false}, {"entry", true, true}, {"json", false, false}};

TEST(CommandLineTest, ParsesValuesFlagsAndPositionalsInAnyOrder) {
  std::string error;
  const auto line = CommandLine::Parse(
      {"--json", "src", "--key", "k.pem", "--entry=a=1", "pkg", "--entry", "b="},
      kOptions, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->positionals(), (std::vector<std::string>{"src", "pkg"}));
  EXPECT_TRUE(line->Has("json"));
  EXPECT_EQ(line->Value("key"), "k.pem");
  EXPECT_EQ(line->Values("entry"), (std::vector<std::string>{"a=1", "b="}));
  EXPECT_FALSE(line->help());
}

TEST(CommandLineTest, DoubleDashEndsOptionsAndLoneDashIsPositional) {
  std::string error;
  const auto line = CommandLine::Parse({"--", "--json", "-"}, kOptions, &error);
  ASSERT_TRUE(line) << error;
  EXPECT_EQ(line->positionals(), (std::vector<std::string>{"--json", "-"}));
  EXPECT_FALSE(line->Has("json"));
}

TEST(CommandLineTest, HelpIsAcceptedEverywhere) {
  std::string error;
  for (const char* help : {"--help", "-h"}) {
    const auto line = CommandLine::Parse({"x", help}, {}, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_TRUE(line->help());
  }
}

TEST(CommandLineTest, RejectsMalformedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--nope"}, "unknown option --nope"},
      {{"-k"}, "unknown option -k"},
      {{"--key"}, "--key needs a value"},
      {{"--key", "a", "--key", "b"}, "--key given twice"},
      {{"--json=yes"}, "--json takes no value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(CommandLine::Parse(c.args, kOptions, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tolvane::cli
