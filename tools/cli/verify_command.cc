/*
 * Checks a package folder in several independent ways and gathers the findings in one Report,
 * which is then judged and printed. RunVerifyCommand fills the Report in a fixed order: the
 * SIGN.json list, the file-by-file check, the catalog audit, the library's load, then the unlisted
 * files. Most failures are recorded rather than ending the run, so one report can show several of
 * them. Diagnose then picks the finding to explain, and an empty diagnosis is what makes the
 * package good. PrintText and PrintJson only read the finished Report.
 */
#include "cli/verify_command.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "authoring/package_files.h"
#include "cli/catalog_audit.h"
#include "cli/command_line.h"
#include "cli/key_check.h"
#include "cli/load_explanation.h"
#include "cli/loaded_package.h"
#include "cli/package_format.h"
#include "cli/progress_line.h"
#include "sign/catalog_format.h"

namespace tolvane::cli {

using base::Status;

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: tolvane verify PKG_DIR [--key PUBLIC.pem] [--strict] [--json]\n"
    "                      [--min-sequence N] [--require-catalog]\n"
    "\n"
    "Loads PKG_DIR through the library exactly as a host does (GetPackage,\n"
    "SetRootPath, Load) and prints the result record: code, detail, message.\n"
    "Without --key the files are checked against the key built into the\n"
    "library; when one fails, every listed file is then checked on its own\n"
    "to say what the failure means. With --key, every file listed in\n"
    "SIGN.json, and the catalog, is first checked against PUBLIC.pem, one\n"
    "line per file, and the library then loads the package with its own check off, to test the\n"
    "manifest and the archives.\n"
    "A file that fails its check changed since it was signed, or the package\n"
    "was signed with another key: when other files pass, the file changed;\n"
    "when every file fails, the package looks signed with another key.\n"
    "A package with a catalog (Catalog.bin) is also checked whole: the\n"
    "catalog's signature, every file it names with its size and SHA-256 (an\n"
    "archive's members and hash tree), and that SIGN.json lists the same\n"
    "files with signatures that hold (for libraries that do not read\n"
    "catalogs). A file dropped, added, swapped, of another release or\n"
    "changed is named. --min-sequence N fails a catalog of a lower sequence\n"
    "(an older release put back) and a package without one; --require-catalog\n"
    "fails a package without a catalog (the first format).\n"
    "Files in PKG_DIR that neither SIGN.json nor the catalog names are never\n"
    "loaded by the library: they are named as a warning; --strict makes them\n"
    "a failure.\n"
    "--json prints one JSON object instead, for scripts.\n"
    "When the package fails, standard error says what the library reported,\n"
    "then what it means: which file, why, and what to do.\n"
    "Exit status: 0 the package is good (code 0, SIGN.json lists at least one\n"
    "file, every file passed, the catalog if any is whole and, with --strict,\n"
    "no file unlisted), 1 it is not, 2 usage.\n";

// RunVerifyCommand looks the options up by these names as plain strings, so a renamed entry has to
// be renamed there too.
const std::vector<OptionSpec> kOptions = {
    {"key", true, false},          {"strict", false, false},
    {"json", false, false},        {"min-sequence", true, false},
    {"require-catalog", false, false}};

// Diagnose reads the other fields, so they must be final before diagnosis and ok are set.
struct Report {
  std::string package;
  std::string keyPath;  // Empty: the library's built-in key.
  std::string keyName;  // The key checked against, for people.
  std::optional<KeyCheck> check;  // The file-by-file check, when one ran.
  std::string listError;          // Why no file could be checked, if so.
  // Files named by neither SIGN.json nor, when there is one, the catalog. Stays empty when
  // SIGN.json could not be read.
  std::vector<std::string> unlisted;
  bool strict = false;
  bool emptyList = false;  // SIGN.json lists no file: nothing was checked.
  std::optional<CatalogAudit> catalog;  // A package with a catalog.
  // Unset when the option was not given. The tests ask whether it is set, not whether it is above
  // zero, so a minimum of 0 still demands a catalog.
  std::optional<uint64_t> minSequence;
  bool requireCatalog = false;
  OpResult load;
  // What failed and what to do, for people; empty when the package is good.
  std::string diagnosis;
  bool ok = false;
};

// The diagnosis one problem to a line.
std::vector<std::string> DiagnosisLines(const std::string& diagnosis) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < diagnosis.size()) {
    // The clamp handles a last line without a newline: find gives npos, and npos + 1 would wrap
    // start to 0 and loop forever. For "a\nb" the first end is 1 and start becomes 2; the second
    // end is clamped to 3, start becomes 4 and the loop stops. A trailing newline adds no empty
    // line.
    const std::size_t end = std::min(diagnosis.find('\n', start), diagnosis.size());
    lines.push_back(diagnosis.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Why files unlisted are never loaded.
const char* UnlistedWhy(const Report& report) {
  return report.catalog ? "in neither SIGN.json nor Catalog.bin, never loaded"
                        : "not in SIGN.json, never loaded";
}

// How the load ran: with --key the files were checked above, and the
// library loaded with its own check off.
std::string LoadLine(const Report& report) {
  std::string line = DescribeResult(report.load);
  if (!report.keyPath.empty())
    line +=
        " (the library's own signature check off: the files were checked "
        "against the key above)";
  return line;
}

void PrintText(const Report& report, std::ostream& out) {
  out << "package: " << report.package << "\n";
  if (!report.keyPath.empty()) out << "key: " << report.keyPath << "\n";
  // Three cases: no catalog, a catalog that was read, and one that was refused. The sequence is
  // printed only in the second, and so is the claim that the signature holds, so read() must stay
  // false for a catalog whose signature fails.
  if (!report.catalog) {
    out << "format: " << DescribeFirstFormat() << "\n";
  } else if (report.catalog->read()) {
    out << "format: " << DescribeCatalogFormat(report.catalog->sequence) << "\n"
        << "catalog: its signature holds under " << report.keyName << "\n";
  } else {
    out << "format: " << kCatalogFormat << "\n"
        << "catalog: " << report.catalog->refusal << "\n";
  }
  if (report.catalog) {
    for (const CatalogFileCheck& file : report.catalog->files)
      out << "catalog file " << file.name << ": " << file.status << "\n";
    for (const std::string& name : report.catalog->added)
      out << "added " << name << ": listed in SIGN.json, not named in Catalog.bin\n";
  }
  if (!report.listError.empty()) out << "list: " << report.listError << "\n";
  if (report.check) {
    for (const FileCheck& file : report.check->files)
      out << "file " << file.name << ": " << file.status << "\n";
  }
  for (const std::string& name : report.unlisted)
    out << "unlisted " << name << ": " << UnlistedWhy(report) << "\n";
  out << "load: " << LoadLine(report) << "\n";
  for (const std::string& line : DiagnosisLines(report.diagnosis))
    out << "diagnosis: " << line << "\n";
  out << (report.ok ? "verified" : "FAILED") << "\n";
}

// Passes the length along, so a text with an embedded NUL is written whole instead of being cut
// there.
void PutString(rapidjson::PrettyWriter<rapidjson::StringBuffer>& json,
               const std::string& text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Keys without a value are left out rather than written as null: sequence, catalog, key,
// listError, files and diagnosis may be absent, and a script has to test for them. The others are
// written for good and bad packages alike.
void PrintJson(const Report& report, std::ostream& out) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  json.StartObject();
  json.Key("package");
  PutString(json, report.package);
  json.Key("ok");
  json.Bool(report.ok);
  json.Key("format");
  PutString(json, report.catalog ? kCatalogFormat : kFirstFormat);
  if (report.catalog && report.catalog->read()) {
    json.Key("sequence");
    json.Uint64(report.catalog->sequence);
  }
  if (report.catalog) {
    json.Key("catalog");
    WriteCatalogAuditJson(*report.catalog, &json);
  }
  json.Key("code");
  json.Int(report.load.code);
  json.Key("detail");
  json.Int(report.load.detail);
  json.Key("message");
  PutString(json, report.load.message);
  // With --key the library loads with its own check off.
  json.Key("libraryChecked");
  // Must agree with the flag given to LoadedPackage in RunVerifyCommand, which turns the library's
  // check on under the same condition.
  json.Bool(report.keyPath.empty());
  if (!report.keyPath.empty()) {
    json.Key("key");
    PutString(json, report.keyPath);
  }
  if (!report.listError.empty()) {
    json.Key("listError");
    PutString(json, report.listError);
  }
  if (report.check) {
    json.Key("files");
    WriteFileChecksJson(report.check->files, &json);
  }
  if (!report.diagnosis.empty()) {
    json.Key("diagnosis");
    PutString(json, report.diagnosis);
  }
  json.Key("unlisted");
  json.StartArray();
  for (const std::string& name : report.unlisted) PutString(json, name);
  json.EndArray();
  json.Key("strict");
  json.Bool(report.strict);
  json.EndObject();
  out << buffer.GetString() << "\n";
}

// Sums the regular files at any depth, only to decide whether a waiting message is worth printing.
// Error codes are used instead of exceptions: a folder that cannot be opened gives 0, and a walk
// that breaks off gives the sum so far, so the load still gets to report the fault.
uint64_t FolderBytes(const fs::path& directory) {
  uint64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code size_error;
    if (it->is_regular_file(size_error)) total += it->file_size(size_error);
  }
  return total;
}

// What failed, first to last in the order a reader fixes them, and what
// to do; empty for a good package.
std::string Diagnose(const fs::path& directory, const Report& report) {
  // The catalog's findings say most of what the load could report.
  if (report.catalog && !report.catalog->ok()) {
    // Problems are joined with newlines between them and none at the end, which DiagnosisLines
    // later splits again. An audit that is not ok has to bring at least one problem, because an
    // empty text counts as a good package.
    std::string joined;
    for (const std::string& problem : report.catalog->problems)
      joined += (joined.empty() ? "" : "\n") + problem;
    return joined;
  }
  // Comes before the list and file findings, and passes the file check along when one ran, null
  // otherwise.
  if (report.load.code != kResultOk)
    return ExplainLoadFailure(directory, report.load,
                              report.check ? &*report.check : nullptr);
  // With both options given, the text names --require-catalog. minSequence is dereferenced only
  // when requireCatalog is false, and the outer test then guarantees that it is set. With
  // --min-sequence 5 alone the text ends its reason in "--min-sequence 5".
  if (!report.catalog && (report.requireCatalog || report.minSequence))
    return std::string(kCatalogFileName) + " is missing: a package of the first format, "
           "or one whose catalog was removed, which " +
           (report.requireCatalog ? std::string("--require-catalog refuses")
                                  : "has no sequence to compare with --min-sequence " +
                                        std::to_string(*report.minSequence)) +
           "; put the release with its catalog in place, or tolvane sign gives this one a "
           "catalog";
  // Can be set only with --key; without it RunVerifyCommand clears the error and leaves the fault
  // to the load result.
  if (!report.listError.empty()) return report.listError;
  if (report.check && !report.check->ok()) {
    // The check's own diagnosis covers the files together, so it is preferred; otherwise the first
    // failing file stands for the rest.
    if (!report.check->diagnosis.empty()) return report.check->diagnosis;
    for (const FileCheck& file : report.check->files) {
      if (!file.ok()) return file.name + ": " + file.status;
    }
  }
  if (report.emptyList)
    return std::string(authoring::kSignListFileName) +
           " lists no file: nothing was checked (tolvane sign lists the files "
           "present)";
  // Last, so that --strict never hides a more serious finding behind a stray file.
  if (report.strict && !report.unlisted.empty())
    return std::string(report.catalog ? "files in neither SIGN.json nor Catalog.bin"
                                      : "files not listed in SIGN.json") +
           " (--strict): " +
           JoinNames(report.unlisted) +
           "; tolvane sign lists them, or remove them";
  return std::string();
}

}  // namespace

int RunVerifyCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  const auto line = ParseCommand(
      args, {"verify", kUsage, kOptions, 1, "expected one PKG_DIR", {}}, io,
      &exit_code);
  if (!line) return exit_code;
  const fs::path directory = fs::u8path(line->positionals()[0]);
  Report report;
  report.package = directory.u8string();
  report.keyPath = line->Value("key");
  report.strict = line->Has("strict");
  report.requireCatalog = line->Has("require-catalog");
  const Status sequence = line->Number("min-sequence", &report.minSequence);
  if (!sequence.ok()) {
    io.err << "tolvane verify: " << sequence.ToString() << "\n" << kUsage;
    return kExitUsage;
  }
  std::string public_key;
  std::string key_name;
  // Called with or without --key, because the file check and the catalog audit below need a key
  // and its name in both cases. A key that cannot be read is a failure, not a usage error.
  if (!ReadCheckKey(*line, "verify", io, &public_key, &key_name))
    return kExitFailure;
  report.keyName = key_name;

  SignList list;
  // A list that cannot be read does not end the run: the catalog audit and the load still go
  // ahead, and listed guards the later uses of list.
  const Status read = ReadSignListFile(directory, &list);
  const bool listed = read.ok();
  if (!listed) report.listError = read.ToString();
  // An unreadable list is not an empty one; that case is told by listError or the load.
  report.emptyList = listed && list.empty();
  if (report.keyPath.empty()) {
    // The library reads the list itself and reports its faults.
    report.listError.clear();
  } else if (listed) {
    report.check = CheckListedFiles(directory, list, public_key, key_name, io);
  }
  if (PackageFolderProblem(directory).empty() && HasCatalog(directory)) {
    // SIGN.json's signatures are what libraries that do not read catalogs
    // check, and tell a file of another release from one changed.
    if (listed && !report.check)
      report.check = CheckListedFiles(directory, list, public_key, key_name, io);
    // At this point check is set exactly when the list was read, so the audit gets both pointers
    // or neither.
    report.catalog = AuditCatalog(directory, public_key, key_name, listed ? &list : nullptr,
                                  report.check ? &*report.check : nullptr,
                                  report.minSequence, io);
  }
  if (report.keyPath.empty() && io.errIsTerminal) {
    // Load reports no progress of its own: say once what it is working on.
    const uint64_t bytes = FolderBytes(directory);
    // Whole mebibytes, rounded down: 300000000 bytes would print as 286 MB.
    if (bytes > ProgressLine::kThresholdBytes)
      io.err << "verifying " << bytes / (uint64_t{1} << 20)
             << " MB through the library...\n";
  }
  {
    // The block destroys the loaded package before the remaining file checks; report.load keeps
    // the result beyond it.
    const LoadedPackage loaded(directory, report.keyPath.empty());
    report.load = loaded.result();
  }
  // The library stops at the first file that fails; checking them all says
  // whether that file changed or the whole package has another signer.
  if (report.keyPath.empty() && listed && IsSignatureFailure(report.load) && !report.check)
    report.check = CheckListedFiles(directory, list, public_key, key_name, io);
  // Must follow the load and precede the catalog filter below, which only takes names away from
  // this list.
  if (listed) report.unlisted = UnlistedFiles(directory, list);
  if (report.catalog) {
    // What the catalog names is loaded by libraries that read catalogs.
    std::set<std::string> in_catalog;
    for (const CatalogFileCheck& file : report.catalog->files) in_catalog.insert(file.name);
    const auto named = [&in_catalog](const std::string& name) {
      return in_catalog.count(name) != 0;
    };
    // If a and b are unlisted and the catalog names b, only a remains. Without this step b would
    // be called never loaded, and --strict would fail the package for it.
    report.unlisted.erase(
        std::remove_if(report.unlisted.begin(), report.unlisted.end(), named),
        report.unlisted.end());
  }

  report.diagnosis = Diagnose(directory, report);
  report.ok = report.diagnosis.empty();
  // Only the report goes to io.out. Warnings and errors go to io.err, so the JSON can be parsed
  // from standard output alone.
  if (line->Has("json")) PrintJson(report, io.out);
  else PrintText(report, io.out);
  // Left out under --strict, where such files count as a failure; the report names them either
  // way.
  if (!report.unlisted.empty() && !report.strict) {
    io.err << "tolvane verify: warning: " << report.package << ": "
           << report.unlisted.size()
           << (report.unlisted.size() == 1 ? " file is" : " files are") << " "
           << UnlistedWhy(report) << ": " << JoinNames(report.unlisted)
           << "\n";
  }
  if (!report.ok) {
    // The library's own message comes first, because the diagnosis may speak only of the catalog
    // and not mention the load at all.
    if (report.load.code != kResultOk)
      io.err << "tolvane verify: " << report.package
             << ": the library's load failed: " << report.load.message << "\n";
    for (const std::string& problem : DiagnosisLines(report.diagnosis))
      io.err << "tolvane verify: " << report.package << ": " << problem << "\n";
  }
  return report.ok ? kExitOk : kExitFailure;
}

}  // namespace tolvane::cli
