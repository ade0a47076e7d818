/*
 * Turns the arguments of the sign subcommand into an authoring::SignSpec, loads the private key
 * and hands both to authoring::SignPackage, which does the signing. One base::Status runs through
 * the steps: once it holds an error the later steps are skipped, and the place where it is tested
 * decides between kExitUsage and kExitFailure. The success line goes to io.out; warnings, progress
 * and errors go to io.err.
 */
#include "cli/sign_command.h"

#include <filesystem>

#include "authoring/package_writer.h"
#include "cli/command_line.h"
#include "cli/key_file.h"
#include "cli/package_format.h"
#include "cli/progress_line.h"

namespace tolvane::cli {
namespace {

constexpr char kUsage[] =
    "usage: tolvane sign PKG_DIR --key PRIVATE.pem [--sequence N | --no-catalog]\n"
    "\n"
    "Rewrites PKG_DIR/SIGN.json and PKG_DIR/Catalog.bin so that they name\n"
    "every regular file of the package folder, at any depth, but themselves:\n"
    "SIGN.json with each file's signature, the catalog with each file's size\n"
    "and SHA-256, the archives' members, the identity from Manifest.xml and\n"
    "the sequence N, signed with PRIVATE.pem. Without --sequence the catalog\n"
    "takes the old catalog's sequence plus one, or 1 if there was none.\n"
    "--no-catalog rewrites SIGN.json alone, for a package without Catalog.bin.\n"
    "Files no longer present drop out. Empty files, links, devices and pipes\n"
    "are refused: the library would reject them. Both documents are made\n"
    "whole beside the old ones before either is replaced.\n"
    "Exit status: 0 signed, 1 failed (SIGN.json and Catalog.bin unchanged),\n"
    "2 usage.\n";

const std::vector<OptionSpec> kOptions = {
    {"key", true, false}, {"sequence", true, false}, {"no-catalog", false, false}};

}  // namespace

int RunSignCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  const auto line = ParseCommand(
      args, {"sign", kUsage, kOptions, 1, "expected one PKG_DIR", {"key"}}, io,
      &exit_code);
  if (!line) return exit_code;
  authoring::SignSpec spec;
  spec.package = std::filesystem::u8path(line->positionals()[0]);
  spec.catalog = !line->Has("no-catalog");
  spec.keyFiles = {std::filesystem::u8path(line->Value("key"))};
  base::Status status = line->Number("sequence", &spec.sequence);
  // Tested only after the number parsed, so a malformed --sequence is reported as such even beside
  // --no-catalog.
  if (status.ok() && spec.sequence && !spec.catalog)
    status = base::Status::Error(base::Status::Code::kInvalidArgument,
                                 "--sequence is the catalog's, and --no-catalog writes none");
  if (!status.ok()) {
    io.err << "tolvane sign: " << status.ToString() << "\n" << kUsage;
    return kExitUsage;
  }
  // SignPackage dereferences this pointer, so it is called only after LoadSigner has reported
  // success.
  std::unique_ptr<authoring::PackageSigner> signer;
  status = LoadSigner(line->Value("key"), &signer);
  std::vector<std::string> warnings;
  authoring::WrittenDocuments written;
  if (status.ok()) {
    // The inner block destroys the progress line before warnings or errors are written to the same
    // stream.
    ProgressLine progress(io.err, io.errIsTerminal, "signing");
    status = authoring::SignPackage(spec, *signer, &progress, &warnings, &written);
  }
  // Printed before the status is tested, so warnings gathered ahead of a failure are still shown.
  for (const std::string& warning : warnings)
    io.err << "tolvane sign: warning: " << warning << "\n";
  if (!status.ok()) {
    io.err << "tolvane sign: " << status.ToString() << "\n";
    return kExitFailure;
  }
  io.out << "signed " << spec.package.u8string() << " (" << DescribeDocuments(written)
         << ")\n";
  return kExitOk;
}

}  // namespace tolvane::cli
