/*
 * Reads a package folder into one Listing, prints that as text or JSON, and derives the exit
 * status from it. RunLsCommand takes the names from SIGN.json, checks them against a key when one
 * is given, then reads the format and at last the listed files. The key check has to come before
 * the format, because the catalog audit is handed its results. A listed file that cannot be used
 * does not stop the run: the reason goes into the Listing and the rest is still shown. A bad
 * command line, key, folder or SIGN.json ends it before anything is listed.
 */
#include "cli/ls_command.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "authoring/file_io.h"
#include "base/file_path.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_file_check.h"
#include "biz/tolvane.h"
#include "cli/catalog_audit.h"
#include "cli/command_line.h"
#include "cli/key_check.h"
#include "cli/load_explanation.h"
#include "cli/package_format.h"
#include "sign/catalog_format.h"
#include "sign/manifest_document.h"
#include "sign/sign_list.h"
#include "tar/tar_archive.h"

namespace tolvane::cli {
namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: tolvane ls PKG_DIR [--key PUBLIC.pem] [--json]\n"
    "\n"
    "Lists the package in PKG_DIR as the library reads it: the identity (uid,\n"
    "name, version), its format (with a catalog, Catalog.bin, and its\n"
    "sequence; or SIGN.json alone), every Manifest.xml entry in document\n"
    "order, and every archive listed in SIGN.json (any name containing\n"
    "\".tar\") with the members the library indexes (regular files) and their\n"
    "sizes in bytes.\n"
    "Signatures are not checked here unless --key is given: then every\n"
    "listed file, and the catalog, is first checked against PUBLIC.pem, as\n"
    "verify --key does, and one that fails fails the listing. tolvane verify\n"
    "checks against the library's built-in key.\n"
    "--json prints one JSON object instead, for scripts.\n"
    "A listed file that is missing, unreadable or named outside the package\n"
    "is named, with why, on a \"problem:\" line and on standard error.\n"
    "Exit status: 0 listed, 1 a listed file has a problem or failed its "
    "check,\n"
    "2 usage.\n";

constexpr char kManifestName[] = "Manifest.xml";
// Looked for anywhere in the name, not only at its end, so "res.tar.1" counts as an archive too.
constexpr char kArchiveMarker[] = ".tar";

const std::vector<OptionSpec> kOptions = {{"key", true, false},
                                          {"json", false, false}};

// One archive's index. When the archive could not be opened, error is set and members stays empty,
// so one that merely holds nothing is told apart by its empty error.
struct ArchiveListing {
  std::string name;
  std::string error;  // Empty when indexed.
  std::vector<std::pair<std::string, int64_t>> members;
};

// What both printers and the exit status work from. The optional parts stay unset when they do not
// apply, and the printers then leave them out.
struct Listing {
  std::string package;
  std::vector<std::string> files;  // Every listed name, in list order.
  std::string uid;
  std::string name;
  std::string version;
  std::vector<ManifestEntry> entries;
  std::string manifestError;
  std::vector<ArchiveListing> archives;
  std::optional<KeyCheck> check;  // With --key: every listed file checked.
  bool hasCatalog = false;
  std::optional<uint64_t> sequence;     // The catalog's, when it was read.
  std::optional<CatalogAudit> catalog;  // With --key: the catalog checked.
  // Listed files the library cannot use, each with why, in list order.
  std::vector<std::pair<std::string, std::string>> problems;
  // Checks that were not asked for count as passed: without --key both check and catalog are
  // unset, and problems alone decides.
  bool ok() const {
    return problems.empty() && (!check || check->ok()) && (!catalog || catalog->ok());
  }
};

// The format, and with --key the catalog checked whole.
void ReadFormat(const fs::path& directory, const SignList& list, const std::string* public_key,
                const std::string& key_name, CommandIo& io, Listing* listing) {
  // The two paths report failure in different places. An audit keeps its findings in
  // listing->catalog; without a key, the reason a catalog cannot be read joins problems under the
  // catalog's file name. ok() looks at both.
  listing->hasCatalog = HasCatalog(directory);
  if (!listing->hasCatalog) return;
  if (public_key != nullptr) {
    // Passes on the file checks made earlier, or null when there are none, so listing->check must
    // be filled before this call.
    listing->catalog = AuditCatalog(directory, *public_key, key_name, &list,
                                    listing->check ? &*listing->check : nullptr,
                                    std::nullopt, io);
    // Depends on the catalog having been read, not on its passing the audit, so a failing one can
    // still show its sequence.
    if (listing->catalog->read()) listing->sequence = listing->catalog->sequence;
    return;
  }
  Catalog catalog;
  const std::string why = ReadPackageCatalog(directory, nullptr, &catalog);
  if (why.empty()) listing->sequence = catalog.sequence;
  else listing->problems.emplace_back(kCatalogFileName, why);
}

// Three outcomes: "first (SIGN.json alone)" without a catalog, "catalog" when its sequence could
// not be read, and "catalog, sequence 3" when it was read as 3.
std::string FormatText(const Listing& listing) {
  if (!listing.hasCatalog) return DescribeFirstFormat();
  if (!listing.sequence) return kCatalogFormat;
  return DescribeCatalogFormat(*listing.sequence);
}

// Fills the identity and entries, or only manifestError. Both failure paths return before the
// identity is touched, so it stays blank beside an error.
void ListManifest(const fs::path& directory, Listing* listing) {
  std::string content;
  const base::Status read =
      authoring::ReadSmallFile(directory / kManifestName, kMaxManifestLength,
                               &content, "cannot read", kManifestName);
  if (!read.ok()) {
    listing->manifestError = read.ToString();
    return;
  }
  ManifestDocument document = ParseManifestDocument(content);
  if (!document.parsed) {
    listing->manifestError = "does not parse: " + document.error;
    return;
  }
  // The identity as the package object takes it from the same document.
  Tolvane package;
  std::string ignored;
  package.ReadManifest(base::FilePath::FromUTF8Unsafe(directory.u8string()),
                       &ignored);
  listing->uid = package.GetUid();
  listing->name = package.GetName();
  listing->version = package.GetVersion();
  listing->entries = std::move(document.entries);
}

// Opens and indexes one archive; a failure is returned in error rather than ending the listing.
// The sort compares names first, and sizes only between equal names.
ArchiveListing ListArchive(const fs::path& directory, const std::string& name) {
  ArchiveListing listing{name, {}, {}};
  TarArchive archive;
  if (!archive.Open((directory / fs::u8path(name)).u8string(),
                    TarArchive::kRegularFileMask)) {
    listing.error =
        "cannot be opened or indexed: " + archive.open_status().ToString();
    return listing;
  }
  archive.ForEachMember([&](std::string_view member, const TarEntry& entry) {
    listing.members.emplace_back(std::string(member), entry.size);
  });
  // Listed by name, whatever order the archive holds them in.
  std::sort(listing.members.begin(), listing.members.end());
  return listing;
}

// Goes through SIGN.json's names once, which keeps files and archives in list order. A name that
// is neither the manifest nor an archive is recorded and looked up, but its content is not read
// here.
void BuildListing(const fs::path& directory, const SignList& list,
                  Listing* listing) {
  for (const auto& [wide_name, signature] : list) {
    const std::string name = base::SysWideToUTF8(wide_name);
    listing->files.push_back(name);
    const FileCheck found = FindListedFile(directory, wide_name);
    if (!found.ok()) {
      // Such a file is not opened below: it gets its one problem here and, if it is an archive,
      // does not appear under archives.
      listing->problems.emplace_back(name, found.status);
      continue;
    }
    // The match is exact, case included: "manifest.xml" would be treated as an ordinary file.
    if (name == kManifestName) {
      ListManifest(directory, listing);
      // Kept in both places: manifestError is printed beside the entries, while the copy in
      // problems makes ok() false.
      if (!listing->manifestError.empty())
        listing->problems.emplace_back(name, listing->manifestError);
    } else if (name.find(kArchiveMarker) != std::string::npos) {
      listing->archives.push_back(ListArchive(directory, name));
      if (!listing->archives.back().error.empty())
        listing->problems.emplace_back(name, listing->archives.back().error);
    }
  }
}

void PrintText(const Listing& listing, std::ostream& out) {
  out << "package: " << listing.package << "\n"
      << "uid: " << listing.uid << "\n"
      << "name: " << listing.name << "\n"
      << "version: " << listing.version << "\n"
      << "format: " << FormatText(listing) << "\n";
  out << "manifest entries:";
  if (!listing.manifestError.empty()) out << " " << listing.manifestError;
  out << "\n";
  for (const ManifestEntry& entry : listing.entries)
    out << "  " << entry.name << " = " << entry.text << "\n";
  out << "archives:\n";
  for (const ArchiveListing& archive : listing.archives) {
    out << "  " << archive.name << ": ";
    if (!archive.error.empty()) {
      out << archive.error << "\n";
      continue;
    }
    out << archive.members.size() << " members\n";
    for (const auto& [name, size] : archive.members)
      out << "    " << size << "\t" << name << "\n";
  }
  if (listing.check) out << "key: " << listing.check->keyName << "\n";
  out << "listed files:\n";
  // With a key the names come from the check, each with its status; otherwise the plain names are
  // printed, since nothing is known about their signatures.
  if (listing.check) {
    for (const FileCheck& file : listing.check->files)
      out << "  " << file.name << ": " << file.status << "\n";
    if (!listing.check->diagnosis.empty())
      out << "diagnosis: " << listing.check->diagnosis << "\n";
  } else {
    for (const std::string& file : listing.files) out << "  " << file << "\n";
  }
  if (listing.catalog) {
    for (const CatalogFileCheck& file : listing.catalog->files)
      out << "catalog file " << file.name << ": " << file.status << "\n";
    for (const std::string& problem : listing.catalog->problems)
      out << "diagnosis: " << problem << "\n";
  }
  for (const auto& [name, problem] : listing.problems)
    out << "problem: " << name << ": " << problem << "\n";
}

// Writes by explicit length, so a zero byte inside a name or text does not cut the string short.
void PutString(rapidjson::PrettyWriter<rapidjson::StringBuffer>& json,
               const std::string& text) {
  json.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Builds the whole document in memory before writing it. Optional keys are left out rather than
// written as null, so a script has to test for sequence, manifestError, key, fileChecks, diagnosis
// and catalog.
void PrintJson(const Listing& listing, std::ostream& out) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  json.StartObject();
  json.Key("package");
  PutString(json, listing.package);
  json.Key("ok");
  // The same test that picks the exit status at the end of the run, so the two agree.
  json.Bool(listing.ok());
  json.Key("uid");
  PutString(json, listing.uid);
  json.Key("name");
  PutString(json, listing.name);
  json.Key("version");
  PutString(json, listing.version);
  json.Key("format");
  PutString(json, listing.hasCatalog ? kCatalogFormat : kFirstFormat);
  if (listing.sequence) {
    json.Key("sequence");
    json.Uint64(*listing.sequence);
  }
  if (!listing.manifestError.empty()) {
    json.Key("manifestError");
    PutString(json, listing.manifestError);
  }
  json.Key("entries");
  json.StartArray();
  for (const ManifestEntry& entry : listing.entries) {
    json.StartObject();
    json.Key("name");
    PutString(json, entry.name);
    json.Key("text");
    PutString(json, entry.text);
    json.EndObject();
  }
  json.EndArray();
  json.Key("archives");
  json.StartArray();
  for (const ArchiveListing& archive : listing.archives) {
    json.StartObject();
    json.Key("name");
    PutString(json, archive.name);
    if (!archive.error.empty()) {
      json.Key("error");
      PutString(json, archive.error);
    }
    json.Key("members");
    json.StartArray();
    for (const auto& [name, size] : archive.members) {
      json.StartObject();
      json.Key("name");
      PutString(json, name);
      json.Key("size");
      json.Int64(size);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("files");
  json.StartArray();
  for (const std::string& file : listing.files) PutString(json, file);
  json.EndArray();
  json.Key("problems");
  json.StartArray();
  for (const auto& [name, problem] : listing.problems) {
    json.StartObject();
    json.Key("name");
    PutString(json, name);
    json.Key("problem");
    PutString(json, problem);
    json.EndObject();
  }
  json.EndArray();
  if (listing.check) {
    json.Key("key");
    PutString(json, listing.check->keyName);
    json.Key("fileChecks");
    WriteFileChecksJson(listing.check->files, &json);
    if (!listing.check->diagnosis.empty()) {
      json.Key("diagnosis");
      PutString(json, listing.check->diagnosis);
    }
  }
  if (listing.catalog) {
    json.Key("catalog");
    WriteCatalogAuditJson(*listing.catalog, &json);
  }
  json.EndObject();
  out << buffer.GetString() << "\n";
}

}  // namespace

int RunLsCommand(const std::vector<std::string>& args, CommandIo& io) {
  int exit_code = kExitOk;
  const auto line = ParseCommand(
      args, {"ls", kUsage, kOptions, 1, "expected one PKG_DIR", {}}, io,
      &exit_code);
  if (!line) return exit_code;
  const fs::path directory = fs::u8path(line->positionals()[0]);
  Listing listing;
  listing.package = directory.u8string();
  std::string public_key;
  std::string key_name;
  // The key is read before the package, so a bad key file is the error reported even if the folder
  // is wrong as well.
  if (line->Has("key") && !ReadCheckKey(*line, "ls", io, &public_key, &key_name))
    return kExitFailure;
  SignList list;
  const std::string folder_problem = PackageFolderProblem(directory);
  // SIGN.json is not tried in a bad folder. The OK status is only a filler there, and
  // folder_problem supplies the message.
  const base::Status read = folder_problem.empty()
                                ? ReadSignListFile(directory, &list)
                                : base::Status::OK();
  if (!folder_problem.empty() || !read.ok()) {
    io.err << "tolvane ls: " << listing.package << ": "
           << (folder_problem.empty() ? read.ToString() : folder_problem)
           << "\n";
    return kExitFailure;
  }
  if (line->Has("key"))
    listing.check = CheckListedFiles(directory, list, public_key, key_name, io);
  ReadFormat(directory, list, line->Has("key") ? &public_key : nullptr, key_name, io,
             &listing);
  BuildListing(directory, list, &listing);
  // Printed even when something failed; the loops after it repeat the reasons on standard error,
  // which leaves the JSON on standard output whole.
  if (line->Has("json")) PrintJson(listing, io.out);
  else PrintText(listing, io.out);
  for (const auto& [name, problem] : listing.problems)
    io.err << "tolvane ls: " << listing.package << ": " << name << ": "
           << problem << "\n";
  if (listing.check && !listing.check->ok()) {
    for (const FileCheck& file : listing.check->files) {
      // Mismatches are left to the diagnosis; a line of its own goes out for a file that failed in
      // another way.
      if (!file.ok() && file.verdict != FileVerdict::kMismatch)
        io.err << "tolvane ls: " << listing.package << ": " << file.name << ": "
               << file.status << "\n";
    }
    // When the catalog failed its audit as well, its problems are printed in place of this
    // diagnosis.
    if (!listing.check->diagnosis.empty() && (!listing.catalog || listing.catalog->ok()))
      io.err << "tolvane ls: " << listing.package << ": "
             << listing.check->diagnosis << "\n";
  }
  if (listing.catalog) {
    for (const std::string& problem : listing.catalog->problems)
      io.err << "tolvane ls: " << listing.package << ": " << problem << "\n";
  }
  return listing.ok() ? kExitOk : kExitFailure;
}

}  // namespace tolvane::cli
