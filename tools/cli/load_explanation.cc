/*
 * Turns the library's load and read messages into sentences that tell a package's author what is
 * wrong and what to do. A message is a known phrase, in some cases followed by a name or a detail;
 * After splits the two, and ExplainLoadFailure picks the explainer that fits. Where the message
 * says too little, the explainer looks at the disk again, so its answer describes the package as
 * it is now, which may differ from what the load met. A KeyCheck made by the caller, if there is
 * one, adds why signatures fail.
 */
#include "cli/load_explanation.h"

#include <algorithm>
#include <system_error>

#include "authoring/file_io.h"
#include "authoring/package_files.h"
#include "base/status.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_file_check.h"
#include "biz/result_messages.h"
#include "tar/tar_archive.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

// The text after `phrase` when `message` starts with it.
bool After(const std::string& message, const char* phrase, std::string* rest) {
  // With the phrase "bad: ", the message "bad: a.txt" gives "a.txt", and "bad: " alone gives an
  // empty rest and still true. `*rest` is left as it was when the phrase does not match.
  const std::string start(phrase);
  // compare() stops at the message's end, so a message shorter than the phrase is simply unequal.
  if (message.compare(0, start.size(), start) != 0) return false;
  *rest = message.substr(start.size());
  return true;
}

std::string ExplainMissingFolder(const std::string& root) {
  if (root.empty()) return "no package folder given";
  const std::string problem = PackageFolderProblem(fs::u8path(root));
  // The folder can be there by now; then the library's finding is all that is left to report.
  return problem.empty() ? "the library did not find the folder" : problem;
}

// Goes from the outside in: without its folder SIGN.json is missing too, and saying only that
// would hide the cause.
std::string ExplainSignList(const fs::path& directory, bool missing) {
  std::string problem = PackageFolderProblem(directory);
  if (!problem.empty()) return problem;
  if (missing)
    return std::string(authoring::kSignListFileName) +
           " is missing: this is not a package folder (tolvane pack makes one)";
  std::string content;
  // Read again only for the reason of the failure; the content is not used.
  const base::Status read = authoring::ReadSmallFile(
      directory / authoring::kSignListFileName, kMaxSignListLength, &content,
      "cannot read", authoring::kSignListFileName);
  if (!read.ok()) return read.ToString();
  // Reached when this second read succeeds although the library's did not.
  return std::string(authoring::kSignListFileName) + ": cannot be read";
}

std::string ExplainListedFile(const fs::path& directory,
                              const std::string& name) {
  const FileCheck found = FindListedFile(directory, base::SysUTF8ToWide(name));
  switch (found.verdict) {
    case FileVerdict::kOutside:
      return name +
             " is listed in SIGN.json but reaches outside the package: the "
             "library never opens it, and takes it as missing; re-sign the "
             "package with tolvane sign, which lists the files present";
    case FileVerdict::kUnreadable:
      return name + " is listed in SIGN.json but " + found.status;
    // Covers kMissing, and also kOk for a file that has appeared since the load: the text then
    // tells what the load met.
    default:
      break;
  }
  return name +
         " is listed in SIGN.json but missing: restore it, or re-sign the "
         "package with tolvane sign, which lists the files present";
}

// Goes from the particular to the general: this file's own trouble, then the diagnosis for the
// whole package, then a bare sentence when `check` is null or has neither.
std::string ExplainSignature(const std::string& name, const KeyCheck* check) {
  if (check != nullptr) {
    const auto file =
        std::find_if(check->files.begin(), check->files.end(),
                     [&name](const FileCheck& f) { return f.name == name; });
    // Has to come before the diagnosis, which speaks only of mismatched files and could blame
    // others for this one's failure.
    if (file != check->files.end() && file->verdict == FileVerdict::kUnreadable)
      return name + ": " + file->status +
             " (the library reports a file it cannot read as one that fails "
             "its "
             "signature check; the signature itself was not checked): make the "
             "file readable";
    if (file != check->files.end() && file->verdict == FileVerdict::kOther)
      return name + ": " + file->status;
    // May name more files than the one in the library's message, as it covers all that were
    // checked.
    if (!check->diagnosis.empty()) return check->diagnosis;
  }
  return name + " fails its signature check";
}

// The message carries only the archive's name, so the archive is opened once more for the status
// that tells why.
std::string ExplainArchive(const fs::path& directory, const std::string& name) {
  TarArchive archive;
  if (archive.Open((directory / fs::u8path(name)).u8string(),
                   TarArchive::kRegularFileMask))
    return name + ": the library cannot index it";
  const base::Status& status = archive.open_status();
  // A system error means the bytes could not be read; without one, the content is at fault. The
  // two need different advice.
  if (status.os_error() != 0)
    return name +
           ": cannot read: " + base::Status::OsErrorText(status.os_error()) +
           ": make the file readable";
  return name + ": not an archive the library reads: " + status.ToString() +
         " (tolvane pack writes ones it reads)";
}

// The library's phrases of a catalog package's load, each followed by
// "NAME: what is wrong; what a host does".
constexpr const char* kCatalogPhrases[] = {
    messages::kCatalogRequiredFail,  messages::kGetCatalogFail,
    messages::kParseCatalogFail,     messages::kCatalogSignatureFail,
    messages::kCatalogSequenceFail,  messages::kGetCatalogFileFail,
    messages::kCatalogFileSizeFail,  messages::kCatalogFileDigestFail,
    messages::kCatalogUnlistedFileFail,
};

// The library's advice is a host's, to reinstall; an author restores the
// files or signs anew.
std::string ForAuthors(std::string text) {
  // Only advice at the very end is replaced: "a: gone; reinstall the package" keeps "a: gone; "
  // and gets the new ending. The size test guards the subtraction, which would wrap for a shorter
  // text and make compare() throw.
  const std::string host_advice = "reinstall the package";
  if (text.size() >= host_advice.size() &&
      text.compare(text.size() - host_advice.size(), host_advice.size(), host_advice) == 0)
    text.replace(text.size() - host_advice.size(), host_advice.size(),
                 "restore the package's files, or re-sign it with tolvane sign "
                 "(tolvane verify says what changed)");
  return text;
}

// An empty result means that no phrase matched. A phrase with nothing after it gives the same, and
// the caller then falls back to the full message.
std::string ExplainCatalogLoad(const std::string& message) {
  std::string rest;
  for (const char* phrase : kCatalogPhrases)
    if (After(message, phrase, &rest))
      return ForAuthors(rest);
  return std::string();
}

}  // namespace

// An empty result means that the folder is there. Links are followed, so a link to a folder is
// accepted.
std::string PackageFolderProblem(const fs::path& directory) {
  std::error_code error;
  const fs::file_status status = fs::status(directory, error);
  if (fs::is_directory(status)) return std::string();
  if (fs::exists(status)) return "not a folder; give the package's folder";
  if (!error || error == std::errc::no_such_file_or_directory)
    return "no such folder";
  return "cannot be reached: " + authoring::ErrorText(error);
}

// The code is tested as well as the text, so a successful load is not taken for a failure whatever
// its message says. The file's name is dropped.
bool IsSignatureFailure(const OpResult& load) {
  std::string name;
  return load.code != kResultOk &&
         After(load.message, messages::kRSASignVerifyFail, &name);
}

// Phrases that stand alone are compared whole; those with a name or detail after them go through
// After, and the remainder is handed on. `check` may be null and matters only for a signature
// failure.
std::string ExplainLoadFailure(const fs::path& directory, const OpResult& load,
                               const KeyCheck* check) {
  std::string rest;
  if (After(load.message, messages::kRootPathIsNot, &rest))
    return ExplainMissingFolder(rest);
  if (load.message == messages::kGetSignJsonFileFail)
    return ExplainSignList(directory, true);
  if (load.message == messages::kGetSignJsonContextFail)
    return ExplainSignList(directory, false);
  if (load.message == messages::kParseSignJsonFail)
    return std::string(authoring::kSignListFileName) +
           " is not a JSON object; tolvane sign writes it anew";
  if (After(load.message, messages::kGetTarFileFail, &rest))
    return ExplainListedFile(directory, rest);
  if (After(load.message, messages::kRSASignVerifyFail, &rest))
    return ExplainSignature(rest, check);
  if (After(load.message, messages::kParseManifestFail, &rest))
    return std::string(authoring::kManifestFileName) +
           " does not parse: " + rest +
           "; correct it, then re-sign the package with tolvane sign";
  if (After(load.message, messages::kInitLoaderTarFail, &rest))
    return ExplainArchive(directory, rest);
  if (After(load.message, messages::kWritableByOtherUsersFail, &rest))
    return rest +
           ": users other than its owner can write it, so the library refuses "
           "it (a host may turn the rule off): chmod go-w it, and give it to "
           "you or root";
  if (load.message == messages::kOutOfMemory)
    return "the library ran out of memory loading the package: free some, or "
           "check that SIGN.json and the catalog are not far larger than the "
           "package needs";
  // Tried last among the known phrases; an empty answer leads to the general sentence below.
  const std::string catalog = ExplainCatalogLoad(load.message);
  if (!catalog.empty()) return catalog;
  // An unknown message is passed on in full, so the author still sees the library's own words.
  return "the library's load failed: " + load.message;
}

std::string ExplainReadFailure(const fs::path& directory,
                               const std::string& member,
                               const OpResult& read) {
  std::string rest;
  // The rest is not used here: the sentence names the member as the caller asked for it.
  if (read.message == messages::kTarPackageNotFind ||
      After(read.message, messages::kPackageFileNotFind, &rest))
    return "no member " + member + " (see tolvane ls " + directory.u8string() +
           ")";
  // The detail can end in the same advice to hosts as a catalog failure, so it is reworded the
  // same way.
  if (After(read.message, messages::kVerifyMemberFail, &rest))
    return ForAuthors(rest);
  return member + ": the library's read failed: " + read.message;
}

}  // namespace tolvane::cli
