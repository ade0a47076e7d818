// The arguments of one command: positional words, options with values
// ("--key FILE" or "--key=FILE", some repeatable) and flags ("--json").
// "--" ends the options; "--help" and "-h" are accepted by every command.
// A value that starts with "--" is given as "--entry=--TEXT": a word of its
// own that starts so is the next option, not a value.
#ifndef TOLVANE_TOOLS_CLI_COMMAND_LINE_H_
#define TOLVANE_TOOLS_CLI_COMMAND_LINE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

namespace tolvane::cli {

// Exit statuses of every command.
enum ExitCode : int {
  kExitOk = 0,       // The command did what it was asked.
  kExitFailure = 1,  // The package failed, or the operation did.
  kExitUsage = 2,    // The command line was wrong.
};

struct OptionSpec {
  const char* name;   // Without the leading "--".
  bool takesValue;
  bool repeatable;
};

class CommandLine {
 public:
  // Parses `args` (the words after the command's name) against `options`
  // into `*line`. Fails, saying why, for an unknown option, an option
  // without its value, a flag given a value, or a second use of an option
  // that is not repeatable.
  static base::Status Parse(const std::vector<std::string>& args,
                            const std::vector<OptionSpec>& options,
                            CommandLine* line);

  const std::vector<std::string>& positionals() const { return positionals_; }
  bool help() const { return help_; }
  bool Has(const std::string& name) const;
  // The option's value; empty when it was not given.
  std::string Value(const std::string& name) const;
  // Every value of a repeatable option, in command-line order.
  std::vector<std::string> Values(const std::string& name) const;
  // The option's value as a decimal number below 2^64 into `*number`;
  // none when it was not given. Fails, saying why, for any other text.
  base::Status Number(const std::string& name, std::optional<uint64_t>* number) const;

 private:
  std::vector<std::string> positionals_;
  std::map<std::string, std::vector<std::string>> options_;
  bool help_ = false;
};

struct CommandIo;

// What a command expects of its command line.
struct CommandSpec {
  const char* name;   // As typed after "tolvane", e.g. "ls".
  const char* usage;  // Printed for --help, and after a usage error.
  std::vector<OptionSpec> options;
  std::size_t positionalCount;   // Exactly this many positional words...
  const char* positionalsError;  // ...or this usage error.
  std::vector<const char*> requiredOptions;
};

// Parses a command's arguments against `spec`. Returns the line when the
// command is to run. Otherwise sets `*exitCode`: kExitOk once --help has
// printed the usage, kExitUsage once a usage error has been printed, with
// the usage, to the error stream.
std::optional<CommandLine> ParseCommand(const std::vector<std::string>& args,
                                        const CommandSpec& spec, CommandIo& io,
                                        int* exitCode);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_COMMAND_LINE_H_
