/*
 * Routes a command line to the function that carries it out. The first word is looked up in a
 * fixed table, the words after it go to the function found there, and what that function returns
 * becomes the exit status. Help that was asked for goes to the output stream with a success
 * status; a missing or unknown command gets the same text on the error stream with a usage status.
 */
#include "cli/dispatch.h"

#include "cli/cat_command.h"
#include "cli/command_line.h"
#include "cli/keygen_command.h"
#include "cli/ls_command.h"
#include "cli/pack_command.h"
#include "cli/sign_command.h"
#include "cli/verify_command.h"

namespace tolvane::cli {
namespace {

// Kept by hand beside kCommands: a command added to the table is not shown here until its lines
// are added too.
constexpr char kUsage[] =
    "usage: tolvane COMMAND [ARGS]   (tolvane COMMAND --help for details)\n"
    "\n"
    "  keygen DIR                      new RSA-2048 signing key pair\n"
    "  pack SRC_DIR PKG_DIR --key PRIVATE.pem --uid U --name N --version V\n"
    "       [--entry NAME=TEXT]... [--archive NAME.tar=SUBDIR]... [--force]\n"
    "       [--strict] [--sequence N | --no-catalog]\n"
    "                                  write a signed package (with a catalog)\n"
    "  sign PKG_DIR --key PRIVATE.pem [--sequence N | --no-catalog]\n"
    "                                  rewrite SIGN.json and Catalog.bin for\n"
    "                                  the files present\n"
    "  verify PKG_DIR [--key PUBLIC.pem] [--strict] [--json]\n"
    "         [--min-sequence N] [--require-catalog]\n"
    "                                  load as a host does, check the catalog;\n"
    "                                  print the result\n"
    "  ls PKG_DIR [--key PUBLIC.pem] [--json]\n"
    "                                  identity, manifest entries, members\n"
    "  cat PKG_DIR MEMBER [--key PUBLIC.pem] [--async]\n"
    "                                  a member's bytes on standard output\n"
    "\n"
    "Exit status: 0 success, 1 the package or the operation failed, 2 usage.\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&, CommandIo&);
};

constexpr Command kCommands[] = {
    {"keygen", &RunKeygenCommand}, {"pack", &RunPackCommand},
    {"sign", &RunSignCommand},     {"verify", &RunVerifyCommand},
    {"ls", &RunLsCommand},         {"cat", &RunCatCommand},
};

}  // namespace

int RunTolvane(std::vector<std::string> args, CommandIo& io) {
  // Has to come first: front() on an empty vector is undefined.
  if (args.empty()) {
    io.err << kUsage;
    return kExitUsage;
  }
  const std::string name = args.front();
  // Tested ahead of the table, so a command called "help" could not be reached there.
  if (name == "--help" || name == "-h" || name == "help") {
    io.out << kUsage;
    return kExitOk;
  }
  // A command sees only its own words: "keygen DIR" arrives as {"DIR"}. `name` is a copy, so it
  // outlives the erase.
  args.erase(args.begin());
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(args, io);
  }
  io.err << "tolvane: unknown command " << name << "\n" << kUsage;
  return kExitUsage;
}

}  // namespace tolvane::cli
