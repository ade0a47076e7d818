/*
 * Turns the command line into a PackageSpec and hands it, with a signer, to the package writer.
 * One Status runs through RunPackCommand: a step starts only if those before it succeeded, so the
 * first error is the one reported. Mistakes on the command line, a refused target place among
 * them, end with the usage status before the key is loaded. Failing to load the key or to write
 * the package ends with the failure status. The writer's warnings are printed whether or not it
 * succeeds.
 */
#include "cli/pack_command.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "authoring/package_writer.h"
#include "cli/command_line.h"
#include "cli/key_file.h"
#include "cli/package_format.h"
#include "cli/progress_line.h"

namespace tolvane::cli {

using base::Status;
using Code = base::Status::Code;

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: tolvane pack SRC_DIR PKG_DIR --key PRIVATE.pem --uid U --name N\n"
    "                    --version V [--entry NAME=TEXT]...\n"
    "                    [--archive NAME.tar=SUBDIR]... [--force] [--strict]\n"
    "                    [--sequence N | --no-catalog]\n"
    "\n"
    "Writes a signed package of the files under SRC_DIR into PKG_DIR:\n"
    "  NAME.tar      tar archives of the regular files (default: one res.tar "
    "of\n"
    "                the whole tree; with --archive, one per option holding "
    "the\n"
    "                files under SRC_DIR/SUBDIR, named relative to SUBDIR)\n"
    "  Manifest.xml  uid, name and version, then each --entry in order\n"
    "  SIGN.json     the signature of every file, made with PRIVATE.pem\n"
    "  Catalog.bin   the signed catalog: every file with its size and SHA-256,\n"
    "                the archives' members, and the sequence N\n"
    "Raise --sequence with each release: hosts can refuse a package older\n"
    "than the one they know. Without it, a package that replaces a catalog\n"
    "package takes its sequence plus one, any other 1. --no-catalog writes\n"
    "SIGN.json alone (the first format, which cannot tell a dropped, added or\n"
    "older file); libraries that do not read catalogs load either.\n"
    "Files under SRC_DIR that no --archive takes are not packed: a warning\n"
    "names them, and --strict refuses to pack.\n"
    "Members are named by their path with '/' separators, sorted bytewise,\n"
    "with fixed metadata: the same tree always gives the same bytes.\n"
    "Refused, naming the file: names over 100 bytes or not valid UTF-8,\n"
    "members of 2^31 bytes or more, archives of 2^32 bytes or more, links,\n"
    "devices and pipes.\n"
    "Missing folders above PKG_DIR are made (and taken back on failure).\n"
    "The package is written beside PKG_DIR and renamed into place at the end.\n"
    "A PKG_DIR that exists must be an empty folder, or with --force a "
    "package:\n"
    "a folder holding SIGN.json and nothing but the files it lists (and the\n"
    "folders they are in) and Catalog.bin. The package it replaces stays\n"
    "whole until the new one is in place, and only its own files are\n"
    "removed. Never a PKG_DIR that is SRC_DIR, lies inside it or holds it,\n"
    "holds the key file, or is the current folder or one above it.\n"
    "Exit status: 0 written, 1 refused or failed (nothing written), 2 usage\n"
    "(a PKG_DIR refused as above included).\n";

// The first flag says that an option takes a value, the second that it may be given more than
// once, as entry and archive may.
const std::vector<OptionSpec> kOptions = {
    {"key", true, false},     {"uid", true, false},     {"name", true, false},
    {"version", true, false}, {"entry", true, true},    {"archive", true, true},
    {"force", false, false},  {"strict", false, false},   {"sequence", true, false},
    {"no-catalog", false, false},
};

// "LEFT=RIGHT" split at the first '='; nothing without one or a left side.
std::optional<std::pair<std::string, std::string>> SplitAssignment(
    const std::string& text) {
  // "title=a=b" gives "title" and "a=b", and "title=" gives an empty right side; "=a" gives
  // nothing.
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return std::nullopt;
  return std::make_pair(text.substr(0, equals), text.substr(equals + 1));
}

Status UsageError(std::string text) {
  return Status::Error(Code::kInvalidArgument, std::move(text));
}

// The PackageSpec from the command line, or a usage error.
Status BuildSpec(const CommandLine& line, authoring::PackageSpec* spec) {
  if (line.positionals().size() != 2)
    return UsageError("expected SRC_DIR and PKG_DIR");
  // Reported one at a time in this order, so with both key and name missing the message is about
  // --key.
  for (const char* required : {"key", "uid", "name", "version"}) {
    if (!line.Has(required))
      return UsageError(std::string("--") + required + " is required");
  }
  spec->source = fs::u8path(line.positionals()[0]);
  spec->target = fs::u8path(line.positionals()[1]);
  spec->manifest.uid = line.Value("uid");
  spec->manifest.name = line.Value("name");
  spec->manifest.version = line.Value("version");
  spec->replace = line.Has("force");
  spec->strict = line.Has("strict");
  // Listed so that CheckTargetPlace can refuse a target folder that holds the key.
  spec->keyFiles = {fs::u8path(line.Value("key"))};
  spec->catalog = !line.Has("no-catalog");
  Status sequence = line.Number("sequence", &spec->sequence);
  if (!sequence.ok()) return sequence;
  // Refused rather than ignored, since without a catalog there is nowhere to put the number.
  if (spec->sequence && !spec->catalog)
    return UsageError("--sequence is the catalog's, and --no-catalog writes none");
  // Added in command-line order, which is the order the manifest shows. Repeated names are not
  // looked for here.
  for (const std::string& entry : line.Values("entry")) {
    auto split = SplitAssignment(entry);
    if (!split) return UsageError("--entry " + entry + ": expected NAME=TEXT");
    spec->manifest.entries.push_back(std::move(*split));
  }
  // "res.tar=assets" becomes the archive name "res.tar" and the folder "assets". Only the '=' and
  // a non-empty name are tested here, not the .tar ending.
  for (const std::string& archive : line.Values("archive")) {
    auto split = SplitAssignment(archive);
    if (!split)
      return UsageError("--archive " + archive + ": expected NAME.tar=SUBDIR");
    spec->archives.push_back({split->first, fs::u8path(split->second)});
  }
  return Status::OK();
}

}  // namespace

int RunPackCommand(const std::vector<std::string>& args, CommandIo& io) {
  CommandLine line;
  Status status = CommandLine::Parse(args, kOptions, &line);
  // Tested before BuildSpec, so --help works without the required options and folders.
  if (status.ok() && line.help()) {
    io.out << kUsage;
    return kExitOk;
  }
  authoring::PackageSpec spec;
  if (status.ok()) status = BuildSpec(line, &spec);
  // Here the usage text follows the message; a refused target below returns the same status
  // without it.
  if (!status.ok()) {
    io.err << "tolvane pack: " << status.ToString() << "\n" << kUsage;
    return kExitUsage;
  }
  // A target that would take the source, a key or the folder the user is
  // in with it is a mistake on the command line: said before anything.
  status = authoring::CheckTargetPlace(spec);
  if (!status.ok()) {
    io.err << "tolvane pack: " << status.ToString() << "\n";
    return kExitUsage;
  }
  std::unique_ptr<authoring::PackageSigner> signer;
  status = LoadSigner(line.Value("key"), &signer);
  std::vector<std::string> warnings;
  authoring::WrittenDocuments written;
  // signer can be dereferenced only after LoadSigner has succeeded; otherwise status already holds
  // the reason and nothing is written.
  if (status.ok()) {
    ProgressLine progress(io.err, io.errIsTerminal, "packing");
    status = authoring::WritePackage(spec, *signer, &progress, &warnings, &written);
  }
  // Printed before the status is looked at, so the files a warning names are also seen when the
  // write fails, as it does under --strict.
  for (const std::string& warning : warnings)
    io.err << "tolvane pack: warning: " << warning << "\n";
  if (!status.ok()) {
    io.err << "tolvane pack: " << status.ToString() << "\n";
    return kExitFailure;
  }
  // written is read only here, after the write has succeeded.
  io.out << "packed " << spec.source.u8string() << " into "
         << spec.target.u8string() << " (" << DescribeDocuments(written) << ")\n";
  return kExitOk;
}

}  // namespace tolvane::cli
