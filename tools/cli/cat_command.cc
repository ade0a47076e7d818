/*
 * Turns one command line into the bytes of one archive member on `io.out`. Arguments are parsed
 * first; with --key the folder is then checked here against the given key, and after that the
 * package is loaded and the member read, at once or through the message loop. Each stage that
 * fails writes its reason to `io.err` and returns, so nothing reaches `io.out` before the read has
 * succeeded. A failed load is looked at a second time, under the built-in key, to say why it
 * failed.
 */
#include "cli/cat_command.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "base/bind.h"
#include "base/ui_message_loop.h"
#include "base/utf_string_conversions.h"
#include "cli/catalog_audit.h"
#include "cli/command_line.h"
#include "cli/key_check.h"
#include "cli/load_explanation.h"
#include "cli/loaded_package.h"
#include "sign/signing_key.h"

namespace tolvane::cli {
namespace {

constexpr char kUsage[] =
    "usage: tolvane cat PKG_DIR MEMBER [--key PUBLIC.pem] [--async]\n"
    "\n"
    "Loads PKG_DIR through the library as a host does (signatures checked\n"
    "against the built-in key; with --key, every listed file and the catalog\n"
    "are first checked against PUBLIC.pem, as verify --key does, and the\n"
    "library loads with its own check off) and writes the bytes of the archive\n"
    "member\n"
    "MEMBER (its path inside the archive, '/' separators) to standard\n"
    "output. The read uses SyncGetContext; with --async it uses\n"
    "AsyncGetContext, and this program runs the UI message loop until the\n"
    "reply arrives, as a host's UI thread does.\n"
    "Exit status: 0 written, 1 the package or the member failed, 2 usage.\n";

// Neither option may be repeated: a second --key is a usage error, and so is --async=1, since
// --async takes no value.
const std::vector<OptionSpec> kOptions = {{"key", true, false},
                                          {"async", false, false}};

struct Reply {
  OpResult result;
  std::string bytes;
};

// Runs on the UI loop's thread (this one): keeps the reply and ends Run.
void OnReply(Reply* reply, OpResult result, const std::string& bytes) {
  // `bytes` comes by const reference, so it is copied into the Reply, which is read after this
  // callback has ended.
  reply->result = std::move(result);
  reply->bytes = bytes;
  base::GetUIMessageLoop()->Quit();
}

// The callback holds the address of the local `reply`, so this function must not return before
// OnReply has filled it. Run gives that order: it ends on the Quit that OnReply sends after both
// fields are set.
Reply ReadAsync(ITolvane* package, const base::WideString& member) {
  Reply reply;
  package->AsyncGetContext(member, base::BindRepeating(&OnReply, &reply));
  // A member that no archive holds is answered before AsyncGetContext
  // returns; its Quit is kept, so Run returns at once.
  base::GetUIMessageLoop()->Run();
  return reply;
}

// What verify says of a package that failed to load: of a catalog
// package, what its check finds; of a file that fails, whether it changed
// or the package has another signer.
std::vector<std::string> ExplainFailedLoad(const std::filesystem::path& directory,
                                           const OpResult& load, CommandIo& io) {
  SignList list;
  const bool listed = ReadSignListFile(directory, &list).ok();
  std::optional<KeyCheck> check;
  // The folder itself is looked at first; HasCatalog is asked just of a folder with no problem.
  const bool catalog = PackageFolderProblem(directory).empty() && HasCatalog(directory);
  // The files are checked where the result has a use: for the audit of a catalog, or to tell apart
  // the causes of a signature failure. Otherwise `check` stays empty and is passed on as null.
  if (listed && (catalog || IsSignatureFailure(load)))
    check = CheckListedFiles(directory, list, PackageSigningKey(), kBuiltInKeyName, io);
  if (catalog) {
    const CatalogAudit audit =
        AuditCatalog(directory, PackageSigningKey(), kBuiltInKeyName, listed ? &list : nullptr,
                     check ? &*check : nullptr, std::nullopt, io);
    // An audit that finds nothing wrong does not explain the failure, so control falls through to
    // the general explanation below.
    if (!audit.ok()) return audit.problems;
  }
  return {ExplainLoadFailure(directory, load, check ? &*check : nullptr)};
}

}  // namespace

int RunCatCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  const auto line = ParseCommand(
      args, {"cat", kUsage, kOptions, 2, "expected PKG_DIR and MEMBER", {}}, io,
      &exit_code);
  // ParseCommand has already written the usage or the error, and set the code: kExitOk after
  // --help, kExitUsage after a mistake.
  if (!line) return exit_code;
  const std::filesystem::path directory =
      std::filesystem::u8path(line->positionals()[0]);
  const std::string& member = line->positionals()[1];
  const bool own_key = line->Has("key");
  if (own_key) {
    std::string public_key;
    std::string key_name;
    if (!ReadCheckKey(*line, "cat", io, &public_key, &key_name))
      return kExitFailure;
    SignList list;
    const std::string folder_problem = PackageFolderProblem(directory);
    // With a folder problem SIGN.json is not read, and the OK status just fills the place; the
    // test below looks at `folder_problem` too.
    const base::Status read = folder_problem.empty()
                                  ? ReadSignListFile(directory, &list)
                                  : base::Status::OK();
    if (!folder_problem.empty() || !read.ok()) {
      io.err << "tolvane cat: " << directory.u8string() << ": "
             << (folder_problem.empty() ? read.ToString() : folder_problem)
             << "\n";
      return kExitFailure;
    }
    const KeyCheck check =
        CheckListedFiles(directory, list, public_key, key_name, io);
    // The audit takes in the result of `check`, so when it fails its sentences stand alone and the
    // list of failed files below is not printed as well.
    if (HasCatalog(directory)) {
      const CatalogAudit audit =
          AuditCatalog(directory, public_key, key_name, &list, &check, std::nullopt, io);
      for (const std::string& problem : audit.problems)
        io.err << "tolvane cat: " << directory.u8string() << ": " << problem << "\n";
      if (!audit.ok()) return kExitFailure;
    }
    // For a package without a catalog, this is the whole verdict under the given key.
    if (!check.ok()) {
      for (const FileCheck& file : check.files) {
        if (!file.ok())
          io.err << "tolvane cat: " << file.name << ": " << file.status << "\n";
      }
      if (!check.diagnosis.empty())
        io.err << "tolvane cat: " << directory.u8string() << ": "
               << check.diagnosis << "\n";
      return kExitFailure;
    }
  }
  // The second argument is false with --key, which turns the library's own check off; the block
  // above must therefore have passed before this line.
  const LoadedPackage loaded(directory, !own_key);
  if (loaded.result().code != kResultOk) {
    io.err << "tolvane cat: " << directory.u8string()
           << ": the library's load failed: " << loaded.result().message << "\n";
    for (const std::string& explanation : ExplainFailedLoad(directory, loaded.result(), io))
      io.err << "tolvane cat: " << directory.u8string() << ": " << explanation << "\n";
    return kExitFailure;
  }
  const base::WideString wide_member = base::SysUTF8ToWide(member);
  Reply reply;
  if (line->Has("async")) {
    reply = ReadAsync(loaded.package(), wide_member);
  } else {
    reply.result = loaded.package()->SyncGetContext(wide_member, reply.bytes);
  }
  if (reply.result.code != kResultOk) {
    io.err << "tolvane cat: " << directory.u8string() << ": "
           << ExplainReadFailure(directory, member, reply.result) << "\n";
    return kExitFailure;
  }
  io.out.write(reply.bytes.data(), static_cast<std::streamsize>(reply.bytes.size()));
  // Buffered output may fail only when it is flushed. Testing the stream before this would let a
  // full disk end with exit status 0.
  io.out.flush();
  if (!io.out) {
    io.err << "tolvane cat: standard output: write failed\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace tolvane::cli
