/*
 * Checks how a list of arguments is sorted into options, their values and positionals, with no
 * command run. Most tests parse against one small option table that has an option for a single
 * value, one that repeats and a plain flag. A good line is read back through the accessors; a bad
 * one has to fail with the exact message.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace tolvane::cli {
namespace {

// The first bool says that the option takes a value, the second that it may be given more than
// once.
const std::vector<OptionSpec> kOptions = {
    {"key", true, false}, {"entry", true, true}, {"json", false, false}};

TEST(CommandLineTest, ParsesValuesFlagsAndPositionalsInAnyOrder) {
  CommandLine line;
  // "--entry=a=1" is split at its first '=' only, so the value is "a=1". Repeated values keep
  // their order, and "b=" stays whole.
  const base::Status parsed =
      CommandLine::Parse({"--json", "src", "--key", "k.pem", "--entry=a=1",
                          "pkg", "--entry", "b="},
                         kOptions, &line);
  ASSERT_TRUE(parsed.ok()) << parsed.ToString();
  EXPECT_EQ(line.positionals(), (std::vector<std::string>{"src", "pkg"}));
  EXPECT_TRUE(line.Has("json"));
  EXPECT_EQ(line.Value("key"), "k.pem");
  EXPECT_EQ(line.Values("entry"), (std::vector<std::string>{"a=1", "b="}));
  EXPECT_FALSE(line.help());
}

TEST(CommandLineTest, DoubleDashEndsOptionsAndLoneDashIsPositional) {
  CommandLine line;
  const base::Status parsed =
      CommandLine::Parse({"--key", "-", "--", "--json", "-"}, kOptions, &line);
  ASSERT_TRUE(parsed.ok()) << parsed.ToString();
  EXPECT_EQ(line.positionals(), (std::vector<std::string>{"--json", "-"}));
  EXPECT_FALSE(line.Has("json"));
  EXPECT_EQ(line.Value("key"), "-");  // A lone dash is a value.
  // A value that starts like an option is given after '='.
  ASSERT_TRUE(CommandLine::Parse({"--entry=--x=1"}, kOptions, &line).ok());
  EXPECT_EQ(line.Values("entry"), std::vector<std::string>{"--x=1"});
}

TEST(CommandLineTest, HelpIsAcceptedEverywhere) {
  for (const char* help : {"--help", "-h"}) {
    CommandLine line;
    // The option table is empty, so help has to be known without being listed.
    const base::Status parsed = CommandLine::Parse({"x", help}, {}, &line);
    ASSERT_TRUE(parsed.ok()) << parsed.ToString();
    EXPECT_TRUE(line.help());
  }
}

TEST(CommandLineTest, RejectsMalformedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // A word that starts like an option is never taken as the value of --key, even when it is a
  // known option; the lone dash above is the exception.
  const Case cases[] = {
      {{"--nope"}, "unknown option --nope"},
      {{"-k"}, "unknown option -k"},
      {{"--key"}, "--key needs a value"},
      {{"--key", "--json"}, "--key needs a value"},
      {{"--key", "--entry", "a=1"}, "--key needs a value"},
      {{"--key", "a", "--key", "b"}, "--key given twice"},
      {{"--json=yes"}, "--json takes no value"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    const base::Status parsed = CommandLine::Parse(c.args, kOptions, &line);
    EXPECT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.ToString(), c.error);
  }
}

}  // namespace
}  // namespace tolvane::cli
