/*
 * Checks a catalog package as a whole and puts each fault into a sentence that says what to do.
 * AuditCatalog opens and verifies Catalog.bin first; a refused catalog ends the audit, since its
 * names and digests then mean nothing. Otherwise it builds a Context of lookups from the catalog
 * and SIGN.json, gives each named file one verdict against it, and collects the listed names that
 * the catalog lacks. ListProblems turns these results into sentences last, because some faults
 * show only when all the verdicts are known together.
 */
#include "cli/catalog_audit.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <unordered_map>

#include "authoring/catalog_writer.h"
#include "authoring/file_io.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/rsa_sign_verify.h"
#include "base/utf_string_conversions.h"
#include "cli/progress_line.h"
#include "sign/catalog_file.h"
#include "sign/catalog_format.h"

namespace tolvane::cli {

using base::Status;

namespace {

namespace fs = std::filesystem;

// A bare clause without capital or full stop, so that it can follow "or " or a semicolon inside
// the sentences below.
constexpr char kResign[] = "re-sign the package with tolvane sign";

// The catalog file, open, and what reading it found.
struct OpenedCatalog {
  base::File file;
  Catalog catalog;
  CatalogRefusal refusal = CatalogRefusal::kNone;
  std::string why;  // Empty when read.
};

// The system's own text is preferred; an `os_error` of 0 means that the failure did not come from
// the system.
std::string ReasonOf(const Status& status) {
  if (status.os_error() != 0) return Status::OsErrorText(status.os_error());
  return status.ToString();
}

// Sets `refusal` and `why` together, so callers may test either one. A null `public_key` reads the
// catalog with no signature check at all, so kBadSignature is for callers that pass a key.
void OpenCatalog(const fs::path& directory, const std::string* public_key,
                 OpenedCatalog* opened) {
  const fs::path path = directory / kCatalogFileName;
  const Status status =
      base::File::Open(base::FilePath::FromUTF8Unsafe(path.u8string()),
                       base::File::Sharing::kAllowWriters, &opened->file);
  if (!status.ok()) {
    opened->refusal = CatalogRefusal::kUnreadable;
    // A failed open without a system error is taken to mean that something other than a regular
    // file has the name.
    opened->why = status.os_error() != 0 ? "cannot read: " + ReasonOf(status)
                                         : std::string("not a regular file");
    return;
  }
  Status why;
  opened->refusal = internal::ReadCatalogWith(
      &CRSASignVerfy::RSAVerify, public_key != nullptr ? *public_key : std::string(),
      opened->file, public_key != nullptr ? CatalogCheck::kSignature : CatalogCheck::kNone,
      &opened->catalog, &why);
  switch (opened->refusal) {
    case CatalogRefusal::kNone:
      break;
    case CatalogRefusal::kUnreadable:
      opened->why = "cannot read: " + ReasonOf(why);
      break;
    case CatalogRefusal::kMalformed:
      opened->why = why.ToString();
      break;
    case CatalogRefusal::kBadSignature:
      opened->why = "its signature does not hold";
      break;
  }
}

// What the catalog's refusal means, and what to do. `list_check` tells a
// catalog changed since signing (the files of SIGN.json pass under the
// key) from a package of another signer (none does).
std::string ExplainRefusal(const OpenedCatalog& opened, const std::string& key_name,
                           const KeyCheck* list_check) {
  const std::string name = kCatalogFileName;
  switch (opened.refusal) {
    case CatalogRefusal::kUnreadable:
      return name + ": " + opened.why + ": make the file readable";
    case CatalogRefusal::kMalformed:
      return name + ": " + opened.why +
             ": the catalog is damaged (cut short or changed); restore it, or " + kResign;
    // A bad signature has several possible causes, told apart below by how the listed files fared.
    // AuditCatalog does not call this for kNone, which is here to complete the switch.
    case CatalogRefusal::kBadSignature:
    case CatalogRefusal::kNone:
      break;
  }
  const std::string failed = name + ": its signature does not hold under " + key_name;
  // Of three listed files, one that passes is enough to show that the key is right and the catalog
  // is at fault. Three mismatches point to another signer. Two mismatches and one file that fails
  // in some other way prove neither, and get the open answer at the end. A null `list_check` ends
  // there too.
  const bool any_passed =
      list_check != nullptr &&
      std::any_of(list_check->files.begin(), list_check->files.end(),
                  [](const FileCheck& f) { return f.ok(); });
  // `all_of` is true of an empty range, so without the test for emptiness a SIGN.json that lists
  // nothing would be reported as the work of another signer.
  const bool all_mismatch =
      list_check != nullptr && !list_check->files.empty() &&
      std::all_of(list_check->files.begin(), list_check->files.end(),
                  [](const FileCheck& f) { return f.verdict == FileVerdict::kMismatch; });
  if (any_passed)
    return failed + ", while files of SIGN.json pass: the catalog changed since it was "
                    "signed; restore it, or " + kResign;
  // The hint to use --key is added just for the built-in key; someone who gave a key has used the
  // option already.
  if (all_mismatch)
    return name + " and every listed file fail their check under " + key_name +
           ": the package looks signed with another key" +
           (key_name == kBuiltInKeyName ? " (check it with --key PUBLIC.pem)" : "");
  return failed + ": the catalog changed since it was signed, or another key signed it; "
                  "restore it, or " + kResign + ", or check it with the key it was signed with";
}

// The first place where the archive's own members (`found`, by a scan of
// its headers) and the catalog's index of it differ, for people; empty
// when they agree.
std::string IndexDifference(const CatalogFile& named, const CatalogEntry& found) {
  // Members are compared pairwise over the shorter length, and the counts after that. If the
  // catalog has a, b, c and the archive a, c, the answer is about member 2, which helps more than
  // "2 members against 3". Positions are counted from 1 in the text.
  const std::vector<TarEntry>& entries = named.index->entries();
  const std::size_t common = std::min(entries.size(), found.members.size());
  for (std::size_t i = 0; i < common; ++i) {
    const CatalogMember& member = found.members[i];
    const std::string_view name = named.index->NameAt(i);
    if (name != member.name || entries[i].dataOffset != member.dataOffset ||
        static_cast<uint32_t>(entries[i].size) != member.size)
      return "member " + std::to_string(i + 1) + " is " + member.name + " of " +
             std::to_string(member.size) + " bytes at " + std::to_string(member.dataOffset) +
             ", and Catalog.bin has " + std::string(name) + " of " +
             std::to_string(entries[i].size) + " bytes at " +
             std::to_string(entries[i].dataOffset);
  }
  // Reached when the common part agrees, so a difference in count means extra members at the end
  // of one side.
  if (entries.size() == found.members.size()) return std::string();
  return "it holds " + std::to_string(found.members.size()) +
         " members, and Catalog.bin names " + std::to_string(entries.size());
}

// Whether the catalog holds `hashes` for `named` behind its signature.
bool HoldsHashes(const base::File& catalog_file, const CatalogFile& named,
                 const std::string& hashes) {
  // The hashes are read from the open catalog file, at the offset its entry gives, and as many
  // bytes as were computed from the data. A read cut short by the end of the file counts as a
  // difference, through `got`.
  std::string held(hashes.size(), '\0');
  std::size_t got = 0;
  const Status read = catalog_file.ReadAt(named.groupsOffset, held.data(), held.size(), &got);
  return read.ok() && got == held.size() && held == hashes;
}

// Lookups shared by the checks of one audit. It owns the names but not the records: the references
// and pointers lead into the opened catalog and the caller's KeyCheck, whose vectors must not grow
// or go away while it is in use.
struct Context {
  const fs::path& directory;
  const OpenedCatalog& opened;
  // What SIGN.json says of each name: listed, and its check.
  std::set<std::string> listed;
  std::map<std::string, const FileCheck*> listCheck;
  // Tells a SIGN.json that could not be read from one that lists nothing. Without it, an
  // unreadable list would turn each matching file into kNotListed.
  bool haveList = false;
  // Each named file's digest and size, to find what another file holds.
  std::unordered_map<std::string, const CatalogFile*> byDigest;
};

// Why the file's own bytes do not match the catalog: swapped, of another
// release, or changed.
CatalogFileCheck Mismatch(const Context& context, const CatalogFile& named,
                          const CatalogEntry* own) {
  // The first explanation that fits wins: another file's content, then a signature that holds,
  // then plain change. `own` is null when the file could not be described; there is then no digest
  // to look up and no size to report.
  if (own != nullptr) {
    // If a.tar and b.tar have changed places, the digest of each leads to the other's entry. The
    // entry found may also be `named` itself, when the digest agrees and the size does not; that
    // is no swap, so it is excluded.
    const auto other = context.byDigest.find(own->digest);
    if (other != context.byDigest.end() && other->second != &named &&
        other->second->size == own->size)
      return {named.name, CatalogVerdict::kSwapped,
              "holds what Catalog.bin names for " + other->second->name};
  }
  // Reads, for example, " (120 bytes, and Catalog.bin names 100)". It is empty when the sizes
  // agree, as after a change in place.
  const std::string size_note =
      own != nullptr && own->size != named.size
          ? " (" + std::to_string(own->size) + " bytes, and Catalog.bin names " +
                std::to_string(named.size) + ")"
          : std::string();
  // Nothing is found when SIGN.json was not checked or does not list this name; the file then
  // counts as changed.
  const auto signature = context.listCheck.find(named.name);
  if (signature != context.listCheck.end() && signature->second->ok())
    return {named.name, CatalogVerdict::kOtherRelease,
            "a file of another release: its signature in SIGN.json holds, but Catalog.bin "
            "names other bytes" + size_note};
  return {named.name, CatalogVerdict::kChanged,
          std::string(context.haveList ? "matches neither Catalog.bin nor its signature in "
                                         "SIGN.json"
                                       : "does not match Catalog.bin") +
              size_note};
}

// Gives one file one verdict, the first that applies: presence, readability, size and digest,
// member index, tree hashes, listing, signature. The order carries meaning: a verdict of
// kNotListed or kSignatureFails also says that the file matches the catalog.
CatalogFileCheck CheckNamedFile(const Context& context, const CatalogFile& named,
                                ProgressLine* progress) {
  const fs::path path = context.directory / fs::u8path(named.name);
  std::error_code error;
  // Links are followed, so a link that leads nowhere counts as a missing file.
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) {
    // Not finding the file has two meanings. No error, or "no such file", means it is absent;
    // another error, such as a folder that may not be searched, leaves open whether it is there,
    // and is reported as unreadable.
    if (!error || error == std::errc::no_such_file_or_directory)
      return {named.name, CatalogVerdict::kMissing, "named in Catalog.bin but missing"};
    return {named.name, CatalogVerdict::kUnreadable,
            "cannot be reached: " + authoring::ErrorText(error)};
  }
  CatalogEntry own;
  std::string hashes;
  // The catalog's own chunk size is passed so that the computed hashes can be compared with the
  // ones it holds.
  const Status described = authoring::DescribeCatalogFile(
      context.directory, named.name, context.opened.catalog.chunkSize, &own, &hashes, progress);
  if (!described.ok()) {
    // A system error says nothing about the content. Without one, the file was reached but is not
    // what the catalog describes, so it is handled as a mismatch.
    if (described.os_error() != 0)
      return {named.name, CatalogVerdict::kUnreadable,
              "cannot read: " + Status::OsErrorText(described.os_error())};
    // Not an archive the library can index, or not a regular file.
    CatalogFileCheck check = Mismatch(context, named, nullptr);
    check.status += " (" + described.ToString() + ")";
    return check;
  }
  // From here on the file has the size and digest that the catalog names. What can still be wrong
  // is the rest of what the catalog says of it, or SIGN.json.
  if (own.size != named.size || own.digest != named.digest)
    return Mismatch(context, named, &own);
  // The digest speaks for the file, not for the index and the hashes that the catalog stores
  // beside it. Those are compared separately with what was computed from the archive.
  if (named.isArchive) {
    const std::string difference = IndexDifference(named, own);
    if (!difference.empty())
      return {named.name, CatalogVerdict::kIndexDiffers,
              "Catalog.bin's index of its members is not what its headers say: " + difference};
    if (!HoldsHashes(context.opened.file, named, hashes))
      return {named.name, CatalogVerdict::kHashesDiffer,
              "the hashes of its tree that Catalog.bin holds behind its signature are not "
              "those of its data"};
  }
  if (context.haveList && context.listed.count(named.name) == 0)
    return {named.name, CatalogVerdict::kNotListed,
            "matches Catalog.bin, but SIGN.json does not list it"};
  // With no check of SIGN.json the lookup finds nothing, and the file can still be kOk on the
  // catalog's word.
  const auto signature = context.listCheck.find(named.name);
  if (signature != context.listCheck.end() && !signature->second->ok())
    return {named.name, CatalogVerdict::kSignatureFails,
            "matches Catalog.bin, but fails its signature in SIGN.json (" +
                signature->second->status + ")"};
  return {named.name, CatalogVerdict::kOk, kFileOk};
}

// The sentence for a file that failed its check: which, why, what to do.
std::string Problem(const CatalogFileCheck& check, uint64_t sequence) {
  // Several cases join the name straight to `status`, so the status texts for kSwapped and
  // kSignatureFails must read as predicates: "b.tar holds what Catalog.bin names for a.tar: the
  // files were swapped or renamed". A change of wording in the checks above changes these
  // sentences too.
  const std::string& name = check.name;
  const std::string release = "Catalog.bin (sequence " + std::to_string(sequence) + ")";
  switch (check.verdict) {
    case CatalogVerdict::kOk:
      break;
    case CatalogVerdict::kMissing:
      return name + " is named in " + release +
             " but missing: it was dropped from the package; restore it, or " + kResign +
             " if it was removed on purpose";
    case CatalogVerdict::kUnreadable:
      return name + ": " + check.status + ": make the file readable";
    case CatalogVerdict::kSwapped:
      return name + " " + check.status +
             ": the files were swapped or renamed; put each back under its own name, or " +
             kResign;
    case CatalogVerdict::kOtherRelease:
      return name + " is a file of another release than " + release +
             ": its signature in SIGN.json holds, but the catalog names other bytes (an "
             "older or newer " + name + " was put in its place); put this release's " + name +
             " back, or " + kResign;
    case CatalogVerdict::kChanged:
      return name + " changed since it was signed: restore it, or " + kResign + " (it " +
             check.status + ")";
    case CatalogVerdict::kIndexDiffers:
      return name + ": " + check.status +
             ": the catalog was not written for this archive; " + kResign;
    // The sentence starts with Catalog.bin, not the archive, because the archive's data has
    // already matched its digest and the catalog is the file to restore.
    case CatalogVerdict::kHashesDiffer:
      return std::string(kCatalogFileName) + ": " + check.status + " of " + name +
             " (reads of its members would fail): restore Catalog.bin, or " + kResign;
    case CatalogVerdict::kNotListed:
      return name + " is named in Catalog.bin but not listed in SIGN.json: libraries that "
                    "do not read catalogs never load it; " + kResign;
    case CatalogVerdict::kSignatureFails:
      return name + " " + check.status +
             ": libraries that do not read catalogs refuse the package; restore it, or " +
             kResign;
  }
  return std::string();
}

// The problems of a catalog that was read, in the order to fix them.
void ListProblems(std::optional<uint64_t> min_sequence, CatalogAudit* audit) {
  const uint64_t sequence = audit->sequence;
  // An equal sequence passes: with a minimum of 7, sequence 7 is accepted and 6 is reported.
  if (min_sequence && sequence < *min_sequence)
    audit->problems.push_back(
        std::string(kCatalogFileName) + " has sequence " + std::to_string(sequence) +
        ", below --min-sequence " + std::to_string(*min_sequence) +
        ": this is an older release of the package (rolled back); put the current release "
        "in place");
  // Every file of another release, none of this one: the catalog is the
  // odd one out.
  const bool catalog_of_another_release =
      !audit->files.empty() &&
      std::all_of(audit->files.begin(), audit->files.end(), [](const CatalogFileCheck& f) {
        return f.verdict == CatalogVerdict::kOtherRelease;
      });
  // One sentence about the catalog replaces one for each file. A single file with another verdict,
  // kOk included, brings back the separate sentences. The test for emptiness is needed because
  // `all_of` is true when there are no files.
  if (catalog_of_another_release) {
    audit->problems.push_back(
        "no file matches Catalog.bin (sequence " + std::to_string(sequence) +
        "), and each passes its signature in SIGN.json: Catalog.bin is of another release "
        "than the files; put this release's Catalog.bin in place, or " + kResign);
  } else {
    for (const CatalogFileCheck& check : audit->files) {
      if (!check.ok()) audit->problems.push_back(Problem(check, sequence));
    }
  }
  // Added files are reported after either branch, since neither has mentioned them.
  for (const std::string& name : audit->added)
    audit->problems.push_back(
        name + " is listed in SIGN.json but not named in Catalog.bin: it was added since "
               "the catalog was signed, and a library that reads catalogs refuses the "
               "package; remove it, or " + std::string(kResign) + " to take it in");
}

}  // namespace

// The link itself is tested, not its target, so a dangling Catalog.bin still marks a catalog
// package and is then reported as unreadable instead of being passed over. An error while looking
// gives false.
bool HasCatalog(const fs::path& directory) {
  std::error_code error;
  return fs::exists(fs::symlink_status(directory / kCatalogFileName, error));
}

std::string ReadPackageCatalog(const fs::path& directory, const std::string* public_key,
                               Catalog* catalog) {
  OpenedCatalog opened;
  OpenCatalog(directory, public_key, &opened);
  *catalog = std::move(opened.catalog);
  // `*catalog` has been overwritten even after a failure, so callers must look at this text before
  // they use it.
  return opened.why;
}

CatalogAudit AuditCatalog(const fs::path& directory, const std::string& public_key,
                          const std::string& key_name, const SignList* list,
                          const KeyCheck* list_check, std::optional<uint64_t> min_sequence,
                          CommandIo& io) {
  CatalogAudit audit;
  OpenedCatalog opened;
  OpenCatalog(directory, &public_key, &opened);
  if (opened.refusal != CatalogRefusal::kNone) {
    // The audit returns with `files` and `added` empty and `sequence` 0; callers tell this from an
    // empty catalog by `read()`.
    audit.refusal = opened.why;
    audit.problems.push_back(ExplainRefusal(opened, key_name, list_check));
    return audit;
  }
  const Catalog& catalog = opened.catalog;
  audit.sequence = catalog.sequence;
  // The values follow the order of the fields in Context, so a field added or moved there must be
  // changed here as well.
  Context context{directory, opened, {}, {}, list != nullptr, {}};
  if (list != nullptr) {
    // SIGN.json's names are wide strings and the catalog's are UTF-8; they are converted once here
    // so that both sides compare as bytes.
    for (const auto& entry : *list) context.listed.insert(base::SysWideToUTF8(entry.first));
  }
  if (list_check != nullptr) {
    for (const FileCheck& file : list_check->files) context.listCheck[file.name] = &file;
  }
  uint64_t total = 0;
  std::set<std::string> named;
  // This pass must end before the first file is checked: the first file may hold the content of
  // the last, and the swap is found only if that digest is already in the map. When two entries
  // share a digest, `emplace` keeps the earlier one.
  for (const CatalogFile& file : catalog.files) {
    context.byDigest.emplace(file.digest, &file);
    named.insert(file.name);
    total += file.size;
  }
  {
    // The total comes from the sizes in the catalog, so it is known before a file is opened. The
    // inner block ends the progress line before the problems are put together.
    ProgressLine progress(io.err, io.errIsTerminal, "checking the catalog");
    progress.Begin(total);
    for (const CatalogFile& file : catalog.files)
      audit.files.push_back(CheckNamedFile(context, file, &progress));
    progress.End();
  }
  // `listed` is a sorted set, so the added names come out in byte order whatever their order in
  // SIGN.json. Without a list it is empty and nothing counts as added.
  for (const std::string& name : context.listed) {
    if (named.count(name) == 0) audit.added.push_back(name);
  }
  // Must come last, as it reads the sequence, the verdicts and the added names from `audit`.
  ListProblems(min_sequence, &audit);
  return audit;
}

void WriteCatalogAuditJson(const CatalogAudit& audit,
                           rapidjson::PrettyWriter<rapidjson::StringBuffer>* json) {
  // The length is passed along, so a text with a zero byte inside is written whole.
  const auto put = [json](const std::string& text) {
    json->String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  };
  json->StartObject();
  json->Key("ok");
  // This speaks for the whole package and can be false while each file below is ok, for instance
  // after a rollback or when a file was added.
  json->Bool(audit.ok());
  if (!audit.read()) {
    json->Key("error");
    put(audit.refusal);
  }
  // Both arrays are written for a refused catalog too, though empty, so a reader of the JSON finds
  // the same keys.
  json->Key("files");
  json->StartArray();
  for (const CatalogFileCheck& file : audit.files) {
    json->StartObject();
    json->Key("name");
    put(file.name);
    json->Key("ok");
    json->Bool(file.ok());
    json->Key("status");
    put(file.status);
    json->EndObject();
  }
  json->EndArray();
  json->Key("added");
  json->StartArray();
  for (const std::string& name : audit.added) put(name);
  json->EndArray();
  json->EndObject();
}

}  // namespace tolvane::cli
