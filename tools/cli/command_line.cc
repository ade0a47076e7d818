/*
 * Splits the words of a command into positionals and options, and answers questions about them.
 * Parse works from a table of OptionSpec and knows nothing of a particular command; ParseCommand
 * adds a command's own rules, prints help or the error, and sets the exit code. Numbers are
 * checked later, when a command asks for them through Number.
 */
#include "cli/command_line.h"

#include <limits>

#include "cli/command_io.h"

namespace tolvane::cli {

using base::Status;
using Code = base::Status::Code;

namespace {

// Names must match in full, so "--as" does not stand for "--async". The result points into
// `options` and is null for an unknown name.
const OptionSpec* FindSpec(const std::vector<OptionSpec>& options,
                           const std::string& name) {
  for (const OptionSpec& spec : options) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

Status UsageError(std::string text) {
  return Status::Error(Code::kInvalidArgument, std::move(text));
}

}  // namespace

Status CommandLine::Parse(const std::vector<std::string>& args,
                          const std::vector<OptionSpec>& options,
                          CommandLine* out) {
  // Filled locally and moved to `*out` at the end, so a failed parse leaves the caller's object as
  // it was.
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word are positionals because of the length test. After "--" even
    // "--key" is one.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so an unknown option after --help is still an error.
      line.help_ = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0)
      return UsageError("unknown option " + arg);
    // The first '=' divides the word: "--key=a=b" has '=' at 5, which gives the name "key" and the
    // value "a=b".
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos
                                               ? std::string::npos
                                               : equals - 2);
    const OptionSpec* spec = FindSpec(options, name);
    if (spec == nullptr) return UsageError("unknown option --" + name);
    std::string value;
    if (!spec->takesValue) {
      if (equals != std::string::npos)
        return UsageError("--" + name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      // A next word that is an option is not taken for this one's value:
      // "--key --uid u" is a --key without its value.
      value = args[++i];
    } else {
      return UsageError("--" + name + " needs a value");
    }
    // A flag stores an empty string here; that entry is what makes Has true and lets a second use
    // be noticed.
    std::vector<std::string>& values = line.options_[name];
    if (!values.empty() && !spec->repeatable)
      return UsageError("--" + name + " given twice");
    values.push_back(std::move(value));
  }
  *out = std::move(line);
  return Status::OK();
}

bool CommandLine::Has(const std::string& name) const {
  return options_.count(name) != 0;
}

std::string CommandLine::Value(const std::string& name) const {
  const auto it = options_.find(name);
  return it == options_.end() ? std::string() : it->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
  const auto it = options_.find(name);
  return it == options_.end() ? std::vector<std::string>() : it->second;
}

Status CommandLine::Number(const std::string& name,
                           std::optional<uint64_t>* number) const {
  number->reset();
  if (!Has(name)) return Status::OK();
  const std::string text = Value(name);
  uint64_t value = 0;
  constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
  for (const char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. The largest value ends in 5: after
    // 1844674407370955161, a digit 5 gives the limit 1844674407370955161 and passes, while 6 gives
    // a limit one lower and is refused.
    if (c < '0' || c > '9' || value > (kLargest - digit) / 10) {
      std::string why = "--" + name;
      why += " " + text;
      why += ": expected a whole number from 0 to " + std::to_string(kLargest);
      return UsageError(std::move(why));
    }
    value = value * 10 + digit;
  }
  // An empty text skips the loop, so "--name=" would otherwise count as 0.
  if (text.empty()) return UsageError("--" + name + " needs a value");
  *number = value;
  return Status::OK();
}

// An empty result means that the command is over and `*exitCode` is set; on success the code is
// left alone.
std::optional<CommandLine> ParseCommand(const std::vector<std::string>& args,
                                        const CommandSpec& spec, CommandIo& io,
                                        int* exitCode) {
  CommandLine line;
  const Status parsed = CommandLine::Parse(args, spec.options, &line);
  // Help comes before the count of positionals, so "cat --help" works without them.
  if (parsed.ok() && line.help()) {
    io.out << spec.usage;
    *exitCode = kExitOk;
    return std::nullopt;
  }
  std::string error = parsed.ok() ? std::string() : parsed.ToString();
  if (error.empty() && line.positionals().size() != spec.positionalCount)
    error = spec.positionalsError;
  // The first error is kept: parsing, then the positionals, then the required options in their
  // order.
  for (const char* required : spec.requiredOptions) {
    if (error.empty() && !line.Has(required))
      error = std::string("--") + required + " is required";
  }
  if (!error.empty()) {
    io.err << "tolvane " << spec.name << ": " << error << "\n" << spec.usage;
    *exitCode = kExitUsage;
    return std::nullopt;
  }
  return line;
}

}  // namespace tolvane::cli
