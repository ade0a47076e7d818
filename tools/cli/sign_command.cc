#include "cli/sign_command.h"

#include <filesystem>

#include "authoring/package_writer.h"
#include "cli/command_line.h"
#include "cli/key_file.h"
#include "cli/progress_line.h"

namespace tolvane::cli {
namespace {

constexpr char kUsage[] =
    "usage: tolvane sign PKG_DIR --key PRIVATE.pem\n"
    "\n"
    "Rewrites PKG_DIR/SIGN.json so that it lists every regular file of the\n"
    "package folder, at any depth, but SIGN.json itself, each with its\n"
    "signature made with PRIVATE.pem. Files no longer present drop out of\n"
    "the list. Empty files, links, devices and pipes are refused: the\n"
    "library would reject them. The old list is replaced only once the new\n"
    "one is complete.\n"
    "Exit status: 0 signed, 1 failed (SIGN.json unchanged), 2 usage.\n";

const std::vector<OptionSpec> kOptions = {{"key", true, false}};

}  // namespace

int RunSignCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  const auto line = ParseCommand(
      args, {"sign", kUsage, kOptions, 1, "expected one PKG_DIR", {"key"}}, io,
      &exit_code);
  if (!line) return exit_code;
  const std::filesystem::path package =
      std::filesystem::u8path(line->positionals()[0]);
  std::unique_ptr<authoring::PackageSigner> signer;
  base::Status status = LoadSigner(line->Value("key"), &signer);
  if (status.ok()) {
    ProgressLine progress(io.err, io.errIsTerminal, "signing");
    status = authoring::WriteSignList(package, *signer, &progress);
  }
  if (!status.ok()) {
    io.err << "tolvane sign: " << status.ToString() << "\n";
    return kExitFailure;
  }
  io.out << "signed " << (package / "SIGN.json").u8string() << "\n";
  return kExitOk;
}

}  // namespace tolvane::cli
