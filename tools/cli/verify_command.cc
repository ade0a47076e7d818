#include "cli/verify_command.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <filesystem>
#include <optional>

#include "authoring/package_files.h"
#include "cli/command_line.h"
#include "cli/key_check.h"
#include "cli/load_explanation.h"
#include "cli/loaded_package.h"
#include "cli/progress_line.h"

namespace tolvane::cli {

using base::Status;

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: tolvane verify PKG_DIR [--key PUBLIC.pem] [--strict] [--json]\n"
    "\n"
    "Loads PKG_DIR through the library exactly as a host does (GetPackage,\n"
    "SetRootPath, Load) and prints the result record: code, detail, message.\n"
    "Without --key the files are checked against the key built into the\n"
    "library; when one fails, every listed file is then checked on its own\n"
    "to say what the failure means. With --key, every file listed in\n"
    "SIGN.json is first checked against PUBLIC.pem, one line per file, and\n"
    "the library then loads the package with its own check off, to test the\n"
    "manifest and the archives.\n"
    "A file that fails its check changed since it was signed, or the package\n"
    "was signed with another key: when other files pass, the file changed;\n"
    "when every file fails, the package looks signed with another key.\n"
    "Files in PKG_DIR that SIGN.json does not list are never loaded by the\n"
    "library: they are named as a warning; --strict makes them a failure.\n"
    "--json prints one JSON object instead, for scripts.\n"
    "When the package fails, standard error says what the library reported,\n"
    "then what it means: which file, why, and what to do.\n"
    "Exit status: 0 the package is good (code 0, SIGN.json lists at least one\n"
    "file, every file passed and, with --strict, no file unlisted), 1 it is\n"
    "not, 2 usage.\n";

const std::vector<OptionSpec> kOptions = {
    {"key", true, false}, {"strict", false, false}, {"json", false, false}};

struct Report {
  std::string package;
  std::string keyPath;  // Empty: the library's built-in key.
  std::optional<KeyCheck> check;  // The file-by-file check, when one ran.
  std::string listError;          // Why no file could be checked, if so.
  std::vector<std::string> unlisted;
  bool strict = false;
  bool emptyList = false;  // SIGN.json lists no file: nothing was checked.
  OpResult load;
  // What failed and what to do, for people; empty when the package is good.
  std::string diagnosis;
  bool ok = false;
};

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
  if (!report.listError.empty()) out << "list: " << report.listError << "\n";
  if (report.check) {
    for (const FileCheck& file : report.check->files)
      out << "file " << file.name << ": " << file.status << "\n";
  }
  for (const std::string& name : report.unlisted)
    out << "unlisted " << name << ": not in SIGN.json, never loaded\n";
  out << "load: " << LoadLine(report) << "\n";
  if (!report.diagnosis.empty())
    out << "diagnosis: " << report.diagnosis << "\n";
  out << (report.ok ? "verified" : "FAILED") << "\n";
}

void PutString(rapidjson::PrettyWriter<rapidjson::StringBuffer>& json,
               const std::string& text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void PrintJson(const Report& report, std::ostream& out) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  json.StartObject();
  json.Key("package");
  PutString(json, report.package);
  json.Key("ok");
  json.Bool(report.ok);
  json.Key("code");
  json.Int(report.load.code);
  json.Key("detail");
  json.Int(report.load.detail);
  json.Key("message");
  PutString(json, report.load.message);
  // With --key the library loads with its own check off.
  json.Key("libraryChecked");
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
  if (report.load.code != kResultOk)
    return ExplainLoadFailure(directory, report.load,
                              report.check ? &*report.check : nullptr);
  if (!report.listError.empty()) return report.listError;
  if (report.check && !report.check->ok()) {
    if (!report.check->diagnosis.empty()) return report.check->diagnosis;
    for (const FileCheck& file : report.check->files) {
      if (!file.ok()) return file.name + ": " + file.status;
    }
  }
  if (report.emptyList)
    return std::string(authoring::kSignListFileName) +
           " lists no file: nothing was checked (tolvane sign lists the files "
           "present)";
  if (report.strict && !report.unlisted.empty())
    return "files not listed in SIGN.json (--strict): " +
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
  std::string public_key;
  std::string key_name;
  if (!ReadCheckKey(*line, "verify", io, &public_key, &key_name))
    return kExitFailure;

  SignList list;
  const Status read = ReadSignListFile(directory, &list);
  const bool listed = read.ok();
  if (!listed) report.listError = read.ToString();
  report.emptyList = listed && list.empty();
  if (report.keyPath.empty()) {
    // The library reads the list itself and reports its faults.
    report.listError.clear();
  } else if (listed) {
    report.check = CheckListedFiles(directory, list, public_key, key_name, io);
  }
  if (report.keyPath.empty() && io.errIsTerminal) {
    // Load reports no progress of its own: say once what it is working on.
    const uint64_t bytes = FolderBytes(directory);
    if (bytes > ProgressLine::kThresholdBytes)
      io.err << "verifying " << bytes / (uint64_t{1} << 20)
             << " MB through the library...\n";
  }
  {
    const LoadedPackage loaded(directory, report.keyPath.empty());
    report.load = loaded.result();
  }
  // The library stops at the first file that fails; checking them all says
  // whether that file changed or the whole package has another signer.
  if (report.keyPath.empty() && listed && IsSignatureFailure(report.load))
    report.check = CheckListedFiles(directory, list, public_key, key_name, io);
  if (listed) report.unlisted = UnlistedFiles(directory, list);

  report.diagnosis = Diagnose(directory, report);
  report.ok = report.diagnosis.empty();
  if (line->Has("json")) PrintJson(report, io.out);
  else PrintText(report, io.out);
  if (!report.unlisted.empty() && !report.strict) {
    io.err << "tolvane verify: warning: " << report.package << ": "
           << report.unlisted.size()
           << (report.unlisted.size() == 1 ? " file is" : " files are")
           << " not in SIGN.json and never loaded: " << JoinNames(report.unlisted)
           << "\n";
  }
  if (!report.ok) {
    if (report.load.code != kResultOk)
      io.err << "tolvane verify: " << report.package
             << ": the library's load failed: " << report.load.message << "\n";
    io.err << "tolvane verify: " << report.package << ": " << report.diagnosis
           << "\n";
  }
  return report.ok ? kExitOk : kExitFailure;
}

}  // namespace tolvane::cli
