#include "cli/verify_command.h"

#include <filesystem>
#include <system_error>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "authoring/file_digest.h"
#include "base/file_path.h"
#include "base/file_util.h"
#include "base/rsa_sign_verify.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_name.h"
#include "sign/sign_list.h"
#include "sign/sign_verify.h"
#include "cli/command_line.h"
#include "cli/key_file.h"
#include "cli/loaded_package.h"
#include "cli/progress_line.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: tolvane verify PKG_DIR [--key PUBLIC.pem] [--json]\n"
    "\n"
    "Loads PKG_DIR through the library exactly as a host does (GetPackage,\n"
    "SetRootPath, Load) and prints the result record: code, detail, message.\n"
    "Without --key the files are checked against the key built into the\n"
    "library. With --key, every file listed in SIGN.json is first checked\n"
    "against PUBLIC.pem, one line per file, and the library then loads the\n"
    "package with its own check off, to test the manifest and the archives.\n"
    "--json prints one JSON object instead, for scripts.\n"
    "Exit status: 0 the package is good (code 0, every file passed),\n"
    "1 it is not, 2 usage.\n";

constexpr char kSignListName[] = "SIGN.json";

const std::vector<OptionSpec> kOptions = {{"key", true, false},
                                          {"json", false, false}};

struct FileCheck {
  std::string name;
  std::string status;  // "ok", or what is wrong.
};

struct Report {
  std::string package;
  std::string keyPath;  // Empty: the library's built-in key.
  std::vector<FileCheck> files;
  std::string listError;  // Why no file could be checked, if so.
  OpResult load;
  bool ok = false;
};

std::string CheckFile(const fs::path& directory, const base::WideString& name,
                      const std::string& signature_text,
                      const std::string& public_key, ProgressLine* progress) {
  if (!IsSafeListedName(name)) return "name reaches outside the package";
  const fs::path path = directory / fs::u8path(base::SysWideToUTF8(name));
  std::error_code error;
  if (!fs::exists(path, error)) return "missing";
  std::string digest;
  uint64_t length = 0;
  const authoring::Status hashed = authoring::Sha1OfFile(
      path, &digest, &length,
      [progress](uint64_t bytes) { progress->Advance(bytes); });
  if (!hashed.ok()) return "unreadable";
  if (length == 0) return "empty (the library rejects empty files)";
  const std::string signature = DecodeSignatureText(signature_text);
  if (signature.empty()) return "signature text is not Base64";
  const int verdict = CRSASignVerfy::RSAVerify(CRSASignVerfy::kDigestSHA1,
                                               public_key, digest, signature);
  if (verdict == 1) return "ok";
  if (verdict < 0) return "the key does not load";
  return "signature does not match this key";
}

uint64_t ListedBytes(const fs::path& directory, const SignList& list) {
  uint64_t total = 0;
  for (const auto& entry : list) {
    std::error_code error;
    const uintmax_t size =
        fs::file_size(directory / fs::u8path(base::SysWideToUTF8(entry.first)), error);
    if (!error) total += size;
  }
  return total;
}

void CheckWithKey(const fs::path& directory, const std::string& public_key,
                  CommandIo& io, Report* report) {
  std::string content;
  if (!base::ReadFileToString(
          base::FilePath::FromUTF8Unsafe((directory / kSignListName).u8string()),
          &content)) {
    report->listError = (directory / kSignListName).u8string() + ": cannot read";
    return;
  }
  const SignListDocument document = ParseSignListDocument(content);
  if (!document.isObject) {
    report->listError =
        (directory / kSignListName).u8string() + ": not a JSON object";
    return;
  }
  ProgressLine progress(io.err, io.errIsTerminal, "verifying");
  progress.Begin(ListedBytes(directory, document.list));
  for (const auto& [name, signature] : document.list) {
    report->files.push_back(
        {base::SysWideToUTF8(name),
         CheckFile(directory, name, base::SysWideToUTF8(signature), public_key,
                   &progress)});
  }
  progress.End();
}

void PrintText(const Report& report, std::ostream& out) {
  out << "package: " << report.package << "\n";
  if (!report.keyPath.empty()) {
    out << "key: " << report.keyPath << "\n";
    if (!report.listError.empty()) out << "list: " << report.listError << "\n";
    for (const FileCheck& file : report.files)
      out << "file " << file.name << ": " << file.status << "\n";
  }
  out << "load: " << DescribeResult(report.load) << "\n";
  out << (report.ok ? "verified" : "FAILED") << "\n";
}

void PrintJson(const Report& report, std::ostream& out) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  json.StartObject();
  json.Key("package");
  json.String(report.package.data(), static_cast<rapidjson::SizeType>(report.package.size()));
  json.Key("ok");
  json.Bool(report.ok);
  json.Key("code");
  json.Int(report.load.code);
  json.Key("detail");
  json.Int(report.load.detail);
  json.Key("message");
  json.String(report.load.message.data(), static_cast<rapidjson::SizeType>(report.load.message.size()));
  if (!report.keyPath.empty()) {
    json.Key("key");
    json.String(report.keyPath.c_str());
    if (!report.listError.empty()) {
      json.Key("listError");
      json.String(report.listError.c_str());
    }
    json.Key("files");
    json.StartArray();
    for (const FileCheck& file : report.files) {
      json.StartObject();
      json.Key("name");
      json.String(file.name.c_str());
      json.Key("ok");
      json.Bool(file.status == "ok");
      json.Key("status");
      json.String(file.status.c_str());
      json.EndObject();
    }
    json.EndArray();
  }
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
  if (!report.keyPath.empty()) {
    std::string public_key;
    const authoring::Status read = ReadPublicKey(report.keyPath, &public_key);
    if (!read.ok()) {
      io.err << "tolvane verify: " << read.message() << "\n";
      return kExitFailure;
    }
    CheckWithKey(directory, public_key, io, &report);
  } else if (io.errIsTerminal) {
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
  bool files_ok = report.listError.empty();
  for (const FileCheck& file : report.files) files_ok = files_ok && file.status == "ok";
  report.ok = report.load.code == kResultOk && files_ok;
  if (line->Has("json")) PrintJson(report, io.out);
  else PrintText(report, io.out);
  if (!report.ok) {
    io.err << "tolvane verify: " << report.package << ": "
           << (report.load.code != kResultOk ? report.load.message
                                             : "a file failed its check")
           << "\n";
  }
  return report.ok ? kExitOk : kExitFailure;
}

}  // namespace tolvane::cli
