/*
 * Tests each file that a package's signature list names against one public key, and turns the
 * pattern of failures into advice. ReadCheckKey and ReadSignListFile supply the key and the list;
 * CheckListedFiles then runs CheckFile on one entry after another. A file's failure is kept as a
 * result and does not stop the rest, because what a mismatch means can be judged only once the
 * other files have their verdicts. UnlistedFiles goes the other way, from the folder to the list.
 */
#include "cli/key_check.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "authoring/file_digest.h"
#include "authoring/file_io.h"
#include "authoring/package_files.h"
#include "base/rsa_sign_verify.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_file_check.h"
#include "biz/listed_name.h"
#include "cli/command_line.h"
#include "cli/key_file.h"
#include "cli/progress_line.h"
#include "sign/catalog_format.h"
#include "sign/sign_verify.h"
#include "sign/signing_key.h"

namespace tolvane::cli {

using base::Status;
using Code = base::Status::Code;

namespace {

namespace fs = std::filesystem;

// Only the first half of what is shown: CheckListedFiles appends a MeaningText once every file has
// its verdict.
constexpr char kMismatchStatus[] = "signature does not match this key";

// What a mismatch means, by what the other files did under the same key.
enum class Meaning { kChanged, kOtherKey, kEither };

// Each text starts with ": " because it is appended to a file's status or to a diagnosis.
const char* MeaningText(Meaning meaning) {
  switch (meaning) {
    case Meaning::kChanged:
      return ": the file changed since it was signed";
    case Meaning::kOtherKey:
      return ": the package looks signed with another key";
    case Meaning::kEither:
      break;
  }
  return ": the file changed since it was signed, or the package was signed "
         "with another key";
}

// Why a file cannot be read, in a few words and the system's own.
std::string UnreadableReason(const Status& status) {
  // The system's own error number says more than the status code, so it is used first when there
  // is one.
  if (status.os_error() != 0) return Status::OsErrorText(status.os_error());
  if (status.code() == Code::kInvalidArgument) return "not a regular file";
  return status.ToString();
}

// Each step returns a verdict of its own, so a later step can count on the earlier ones: the file
// was found, read and not empty before its signature text is decoded. An empty file is therefore
// reported as empty even when its signature text is bad as well.
FileCheck CheckFile(const fs::path& directory, const base::WideString& name,
                    const std::string& signature_text,
                    const std::string& public_key, ProgressLine* progress) {
  FileCheck found = FindListedFile(directory, name);
  // Also stops a name that reaches outside the package, before it is joined to the folder and
  // opened.
  if (!found.ok()) return found;
  const fs::path path = directory / fs::u8path(found.name);
  std::string digest;
  uint64_t length = 0;
  const Status hashed = authoring::Sha1OfFile(
      path, &digest, &length,
      [progress](uint64_t bytes) { progress->Advance(bytes); });
  if (!hashed.ok())
    return {found.name, FileVerdict::kUnreadable,
            "cannot read: " + UnreadableReason(hashed)};
  // Uses the length that hashing counted, so it describes the same bytes as the digest.
  if (length == 0)
    return {found.name, FileVerdict::kOther,
            "empty (the library rejects empty files)"};
  const std::string signature = DecodeSignatureText(signature_text);
  if (signature.empty())
    return {found.name, FileVerdict::kOther, "signature text is not Base64"};
  const int verdict = CRSASignVerfy::RSAVerify(CRSASignVerfy::kDigestSHA1,
                                               public_key, digest, signature);
  // 1 is a match, a negative result a key that cannot be used, and the rest, such as 0, a
  // mismatch. Keeping the bad key apart matters: only kMismatch feeds the diagnosis, which would
  // otherwise blame the files.
  if (verdict == 1) return {found.name, FileVerdict::kOk, kFileOk};
  if (verdict < 0)
    return {found.name, FileVerdict::kOther, "the key does not load"};
  return {found.name, FileVerdict::kMismatch, kMismatchStatus};
}

uint64_t ListedBytes(const fs::path& directory, const SignList& list) {
  uint64_t total = 0;
  for (const auto& entry : list) {
    std::error_code error;
    const uintmax_t size = fs::file_size(
        directory / fs::u8path(base::SysWideToUTF8(entry.first)), error);
    // On an error file_size returns the largest uintmax_t, which would wrap the sum: a total of
    // 500 would become 499. Such a file counts as nothing instead.
    if (!error) total += size;
  }
  return total;
}

// A listed name as the folder walk spells it: "./a//b" is "a/b".
std::string Normalised(const std::string& name) {
  // Works on the text alone: links are not followed and the file need not exist.
  return fs::u8path(name).lexically_normal().generic_u8string();
}

}  // namespace

// Also true when there are no files, as all_of holds for an empty range.
bool KeyCheck::ok() const {
  return std::all_of(files.begin(), files.end(),
                     [](const FileCheck& file) { return file.ok(); });
}

// On success both outputs are set. The name is for messages, and CheckListedFiles also compares it
// with kBuiltInKeyName, so that text has to be passed on unchanged.
bool ReadCheckKey(const CommandLine& line, const char* command, CommandIo& io,
                  std::string* pem, std::string* key_name) {
  if (!line.Has("key")) {
    *pem = PackageSigningKey();
    *key_name = kBuiltInKeyName;
    return true;
  }
  *key_name = line.Value("key");
  const Status read = ReadPublicKey(*key_name, pem);
  if (!read.ok()) {
    io.err << "tolvane " << command << ": " << read.ToString() << "\n";
    return false;
  }
  return true;
}

// `*list` is assigned only on success; after a failure it still holds what the caller had in it.
Status ReadSignListFile(const fs::path& directory, SignList* list) {
  const fs::path path = directory / authoring::kSignListFileName;
  std::string content;
  Status status = authoring::ReadSmallFile(path, kMaxSignListLength, &content);
  if (!status.ok()) return status;
  SignListDocument document = ParseSignListDocument(content);
  if (!document.isObject)
    return Status::Error(Code::kCorruption,
                         path.u8string() + ": not a JSON object");
  *list = std::move(document.list);
  return Status::OK();
}

KeyCheck CheckListedFiles(const fs::path& directory, const SignList& list,
                          const std::string& public_key,
                          const std::string& key_name, CommandIo& io) {
  KeyCheck check;
  check.keyName = key_name;
  ProgressLine progress(io.err, io.errIsTerminal, "verifying");
  // The sizes are added up beforehand so that the progress line has its total before the first
  // byte is hashed.
  progress.Begin(ListedBytes(directory, list));
  for (const auto& [name, signature] : list) {
    check.files.push_back(CheckFile(directory, name,
                                    base::SysWideToUTF8(signature), public_key,
                                    &progress));
  }
  progress.End();

  // A missing or unreadable file counts neither here nor among the mismatches. With 1 file passing
  // and 4 mismatched the meaning is kChanged; with none passing, 2 mismatched give kOtherKey and 1
  // gives kEither, even beside missing files.
  const auto passed =
      std::count_if(check.files.begin(), check.files.end(),
                    [](const FileCheck& file) { return file.ok(); });
  std::vector<std::string> mismatched;
  for (const FileCheck& file : check.files) {
    if (file.verdict == FileVerdict::kMismatch) mismatched.push_back(file.name);
  }
  // Other failures keep the status CheckFile gave them and leave the diagnosis empty.
  if (mismatched.empty()) return check;
  // Files that pass under the key show it is the signer's: the others were
  // changed. Several files that all fail and none that passes point to a
  // package signed with another key. One file alone cannot tell.
  const Meaning meaning = passed > 0              ? Meaning::kChanged
                          : mismatched.size() > 1 ? Meaning::kOtherKey
                                                  : Meaning::kEither;
  // Completes the status to, for example, "signature does not match this key: the file changed
  // since it was signed".
  for (FileCheck& file : check.files) {
    if (file.verdict == FileVerdict::kMismatch)
      file.status += MeaningText(meaning);
  }
  // The diagnosis speaks for the package as a whole. Two changed files a and b give "a, b changed
  // since they were signed: restore them, or re-sign the package with tolvane sign".
  switch (meaning) {
    case Meaning::kChanged:
      check.diagnosis =
          JoinNames(mismatched) +
          (mismatched.size() == 1 ? " changed since it was signed"
                                  : " changed since they were signed") +
          ": restore " + (mismatched.size() == 1 ? "it" : "them") +
          ", or re-sign the package with tolvane sign";
      break;
    case Meaning::kOtherKey:
      // "Every" holds because this meaning is chosen only when no file passed.
      check.diagnosis = "every listed file fails its check under " + key_name +
                        MeaningText(meaning);
      // The name shows that no --key was given, so only then is the option suggested.
      if (key_name == kBuiltInKeyName)
        check.diagnosis += " (check it with --key PUBLIC.pem)";
      break;
    case Meaning::kEither:
      // Exactly one name is in `mismatched` here: an empty list has returned above, and two or
      // more with none passing give kOtherKey.
      check.diagnosis =
          mismatched.front() + " fails its check under " + key_name +
          MeaningText(meaning) +
          ": restore it or re-sign the package with tolvane sign, or "
          "check it with the key it was signed with";
      break;
  }
  return check;
}

// Opens nothing. kOk says only that something of that name is there, not that it can be read or
// that its signature matches; CheckFile goes on from there.
FileCheck FindListedFile(const fs::path& directory,
                         const base::WideString& listed) {
  const std::string name = base::SysWideToUTF8(listed);
  // Judged by the name alone, before the file system is asked about the path.
  if (!IsSafeListedName(listed))
    return {name, FileVerdict::kOutside,
            "the name reaches outside the package: the library never opens it, "
            "and takes it as missing"};
  std::error_code error;
  const fs::file_status status =
      fs::status(directory / fs::u8path(name), error);
  if (fs::exists(status)) return {name, FileVerdict::kOk, kFileOk};
  // A missing file may be reported with or without an error code, so both count as missing.
  // Another error, such as a parent folder that may not be searched, leaves open whether the file
  // exists.
  if (!error || error == std::errc::no_such_file_or_directory)
    return {name, FileVerdict::kMissing, "listed in SIGN.json but missing"};
  return {name, FileVerdict::kUnreadable,
          "cannot be reached: " + authoring::ErrorText(error)};
}

// Listed names are normalised first because the walk yields plain relative paths: a file listed as
// "./a//b" is met as "a/b" and would otherwise be reported as unlisted.
std::vector<std::string> UnlistedFiles(const fs::path& directory,
                                       const SignList& list) {
  std::set<std::string> listed;
  for (const auto& entry : list)
    listed.insert(Normalised(base::SysWideToUTF8(entry.first)));
  std::vector<std::string> unlisted;
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code status_error;
    // Folders themselves are not reported, only what is in them. A link to a folder is reported by
    // its own name, since the walk does not follow links and its content would go unmentioned.
    if (it->is_directory(status_error) && !it->is_symlink(status_error)) continue;
    const std::string name =
        it->path().lexically_relative(directory).generic_u8string();
    // Compares the whole relative path, so only the two files at the top are left out:
    // "sub/SIGN.json" is reported unless it is listed.
    if (name == authoring::kSignListFileName || name == kCatalogFileName ||
        listed.count(name) != 0)
      continue;
    unlisted.push_back(name);
  }
  // The order of a directory walk is unspecified; sorting makes the result repeatable.
  std::sort(unlisted.begin(), unlisted.end());
  return unlisted;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names)
    joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Writes one complete array value and nothing around it, so the caller has to have the writer at a
// place where a value may stand.
void WriteFileChecksJson(const std::vector<FileCheck>& files,
                         rapidjson::PrettyWriter<rapidjson::StringBuffer>* json) {
  json->StartArray();
  for (const FileCheck& file : files) {
    json->StartObject();
    json->Key("name");
    // The length is passed along so that the text is not cut at a zero byte.
    json->String(file.name.data(), static_cast<rapidjson::SizeType>(file.name.size()));
    json->Key("ok");
    json->Bool(file.ok());
    json->Key("status");
    json->String(file.status.data(),
                 static_cast<rapidjson::SizeType>(file.status.size()));
    json->EndObject();
  }
  json->EndArray();
}

}  // namespace tolvane::cli
