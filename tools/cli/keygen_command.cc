/*
 * Creates a signing key pair in a folder, as two files that are either both written or reported as
 * a failure. The order is what protects existing keys: the folder is made, both names are checked,
 * and only then is a pair generated and written, private key first. If the public key cannot be
 * written, the new private key is removed again. Paths go to the output stream only after both
 * writes have succeeded.
 */
#include "cli/keygen_command.h"

#include <filesystem>
#include <system_error>

#include "authoring/file_io.h"
#include "authoring/key_pair.h"
#include "base/file_path.h"
#include "base/private_file.h"
#include "base/status.h"
#include "cli/command_line.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;
using base::Status;

constexpr char kUsage[] =
    "usage: tolvane keygen DIR\n"
    "\n"
    "Makes a new RSA-2048 package-signing key pair in DIR (created if\n"
    "missing):\n"
    "  package-signing.key.pem  private key, PKCS #8 PEM, owner-only (0600;\n"
    "                           on Windows it takes the folder's permissions)\n"
    "  package-signing.pub.pem  public key, PEM SubjectPublicKeyInfo; build a\n"
    "                           release library with it:\n"
    "                           cmake -DTOLVANE_SIGNING_KEY=.../package-signing.pub.pem\n"
    "Existing key files are never overwritten.\n"
    "Exit status: 0 written, 1 failed, 2 usage.\n";

// Owner-only from the first byte on: the key is never readable by others,
// not even for a moment.
Status WritePrivateKeyFile(const fs::path& path, const std::string& text) {
  return base::WritePrivateFile(base::FilePath::FromUTF8Unsafe(path.u8string()),
                                text);
}

}  // namespace

int RunKeygenCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  // Takes exactly one positional word, and no options beyond the help that every command accepts.
  const auto line = ParseCommand(
      args, {"keygen", kUsage, {}, 1, "expected one folder", {}}, io,
      &exit_code);
  // ParseCommand has printed what was needed and set the status: success after --help, usage after
  // a mistake.
  if (!line) return exit_code;
  const fs::path dir = fs::u8path(line->positionals()[0]);
  const fs::path private_path = dir / kPrivateKeyFileName;
  const fs::path public_path = dir / kPublicKeyFileName;
  std::error_code fs_error;
  // A folder that exists already is no error, and missing parents are made as well.
  fs::create_directories(dir, fs_error);
  if (fs_error) {
    io.err << "tolvane keygen: "
           << authoring::FileSystemFailure(
                  dir.u8string() + ": cannot make the folder", fs_error)
                  .ToString()
           << "\n";
    return kExitFailure;
  }
  // A link counts as there, even one that leads nowhere.
  const auto present = [](const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself; status would follow it and call a dangling link
    // absent.
    return fs::exists(fs::symlink_status(path, error));
  };
  // One file is enough to refuse: a new private key beside an old public key would be a pair that
  // does not match.
  if (present(private_path) || present(public_path)) {
    io.err << "tolvane keygen: " << dir.u8string()
           << ": holds a key pair already; not overwritten: name another folder\n";
    return kExitFailure;
  }
  const auto pair = authoring::GenerateKeyPair();
  if (!pair) {
    io.err << "tolvane keygen: key generation failed in the platform's crypto; "
              "try again, or report it with the system's version\n";
    return kExitFailure;
  }
  Status status = WritePrivateKeyFile(private_path, pair->privateKeyPem);
  if (status.ok()) {
    status = authoring::WriteNewFile(public_path, pair->publicKeyPem);
    // Half a pair is no use, and would make every later run refuse.
    if (!status.ok()) {
      std::error_code ignored;
      // The removal's own error is dropped so that `status` still tells why the public key was not
      // written.
      fs::remove(private_path, ignored);
    }
  }
  if (!status.ok()) {
    io.err << "tolvane keygen: " << status.ToString() << "\n";
    return kExitFailure;
  }
  io.out << "private key: " << private_path.u8string() << "\n"
         << "public key:  " << public_path.u8string() << "\n";
  return kExitOk;
}

}  // namespace tolvane::cli
