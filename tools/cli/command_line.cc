#include "cli/command_line.h"

#include "cli/command_io.h"

namespace tolvane::cli {
namespace {

const OptionSpec* FindSpec(const std::vector<OptionSpec>& options,
                           const std::string& name) {
  for (const OptionSpec& spec : options) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

}  // namespace

std::optional<CommandLine> CommandLine::Parse(
    const std::vector<std::string>& args, const std::vector<OptionSpec>& options,
    std::string* error) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      line.positionals_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.help_ = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos
                                               ? std::string::npos
                                               : equals - 2);
    const OptionSpec* spec = FindSpec(options, name);
    if (spec == nullptr) {
      *error = "unknown option --" + name;
      return std::nullopt;
    }
    std::string value;
    if (!spec->takesValue) {
      if (equals != std::string::npos) {
        *error = "--" + name + " takes no value";
        return std::nullopt;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *error = "--" + name + " needs a value";
      return std::nullopt;
    }
    std::vector<std::string>& values = line.options_[name];
    if (!values.empty() && !spec->repeatable) {
      *error = "--" + name + " given twice";
      return std::nullopt;
    }
    values.push_back(std::move(value));
  }
  return line;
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

std::optional<CommandLine> ParseCommand(const std::vector<std::string>& args,
                                        const CommandSpec& spec, CommandIo& io,
                                        int* exitCode) {
  std::string error;
  auto line = CommandLine::Parse(args, spec.options, &error);
  if (line && line->help()) {
    io.out << spec.usage;
    *exitCode = kExitOk;
    return std::nullopt;
  }
  if (line && line->positionals().size() != spec.positionalCount)
    error = spec.positionalsError;
  for (const char* required : spec.requiredOptions) {
    if (line && error.empty() && !line->Has(required))
      error = std::string("--") + required + " is required";
  }
  if (!line || !error.empty()) {
    io.err << "tolvane " << spec.name << ": " << error << "\n" << spec.usage;
    *exitCode = kExitUsage;
    return std::nullopt;
  }
  return line;
}

}  // namespace tolvane::cli
