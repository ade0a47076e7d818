/*
 * Checks a package that is signed as a whole: it reads the catalog, holds it against the sign
 * list, then opens and checks the files the catalog names. ReadCatalog must succeed before
 * CheckFiles, which works from the parsed catalog_ and hands the open catalog file_ on to the hash
 * trees of the archives. CheckFiles passes each catalog entry through OpenFile and then, by its
 * kind, through CheckArchive or CheckManifest, which fill the caller's package. The first failure
 * ends the load and comes back as a result whose message names the file concerned. With
 * rules_.verify off, the signature, the manifest digest and the hash trees are skipped, while
 * names, sizes, the archive limit and the lowest sequence still count.
 */
#include "biz/catalog_load.h"

#include <string>
#include <utility>

#include "base/digest.h"
#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_file_check.h"
#include "biz/listed_name.h"
#include "biz/result_messages.h"
#include "sign/catalog_file.h"
#include "sign/catalog_format.h"

namespace tolvane {
namespace {

using base::Status;
using messages::kCatalogFileDigestFail;
using messages::kCatalogFileSizeFail;
using messages::kCatalogRequiredFail;
using messages::kCatalogSequenceFail;
using messages::kCatalogSignatureFail;
using messages::kCatalogUnlistedFileFail;
using messages::kGetCatalogFail;
using messages::kGetCatalogFileFail;
using messages::kInitLoaderTarFail;
using messages::kManifestTooLarge;
using messages::kOutOfMemory;
using messages::kParseCatalogFail;
using messages::kParseManifestFail;
using messages::kWritableByOtherUsersFail;

constexpr char kReinstall[] = "; reinstall the package";
constexpr char kFromAnotherRelease[] =
    " (a file of another release, or one changed since the package was "
    "signed); reinstall the package";

// A load's failure: the phrase, the file's name, then what is wrong and
// what to do.
OpResult Failure(const char* phrase, std::string_view name,
                 const std::string& what) {
  OpResult result;
  result.code = kResultPackageFailure;
  result.message.append(phrase).append(name).append(": ").append(what);
  return result;
}

// A failure whose message is the first format's: the phrase and the name.
OpResult PlainFailure(const char* phrase, std::string_view name) {
  OpResult result;
  result.code = kResultPackageFailure;
  result.message.append(phrase).append(name);
  return result;
}

// The empty name leaves the bare phrase as the message, since no file is to blame.
OpResult OutOfMemory() { return PlainFailure(kOutOfMemory, ""); }

OpResult Missing(std::string_view name) {
  return Failure(kGetCatalogFileFail, name,
                 "the catalog names it, and the package folder does not hold it "
                 "(a file dropped from the package); reinstall the package");
}

}  // namespace

CatalogLoad::CatalogLoad(const base::FilePath& directory,
                         const CatalogLoadRules& rules)
    : directory_(directory), rules_(rules) {}

CatalogLoad::~CatalogLoad() = default;

OpResult CatalogLoad::CatalogRequired() {
  return Failure(kCatalogRequiredFail, kCatalogFileName,
                 "the package has none, and the host requires a package signed "
                 "as a whole; install a release that carries its catalog");
}

// Both outcomes name the catalog itself. The caller says which one applies, as nothing is opened
// or examined here.
OpResult CatalogLoad::CatalogUnusable(bool writable_by_others) {
  if (writable_by_others)
    return PlainFailure(kWritableByOtherUsersFail, kCatalogFileName);
  return Failure(kGetCatalogFail, kCatalogFileName,
                 "it does not open as a regular file on the package folder's "
                 "file system" + std::string(kReinstall));
}

OpResult CatalogLoad::ReadCatalog(base::File file) {
  // Shared ownership, because CheckArchive passes this same open file to the hash tree of each
  // archive when verifying.
  file_ = std::make_shared<const base::File>(std::move(file));
  Status why;
  // The leading :: is needed: inside the class the plain name finds this method, which hides the
  // free function.
  const CatalogRefusal refusal = ::tolvane::ReadCatalog(
      *file_, rules_.verify ? CatalogCheck::kSignature : CatalogCheck::kNone,
      &catalog_, &why);
  // Tested before the switch because a refusal of another kind can carry this status, and a host
  // short of memory would then be told to reinstall a package that may be intact.
  if (refusal != CatalogRefusal::kNone &&
      why.code() == Status::Code::kResourceExhausted)
    return OutOfMemory();
  switch (refusal) {
    case CatalogRefusal::kNone:
      break;
    case CatalogRefusal::kUnreadable:
      return Failure(kGetCatalogFail, kCatalogFileName, why.ToString() + kReinstall);
    case CatalogRefusal::kMalformed:
      return Failure(kParseCatalogFail, kCatalogFileName, why.ToString() + kReinstall);
    case CatalogRefusal::kBadSignature:
      return Failure(kCatalogSignatureFail, kCatalogFileName,
                     why.ToString() + kReinstall);
  }
  // Comes after the refusals, so when verifying, the number compared is from a catalog whose
  // signature was accepted. The bound is inclusive: with lowestSequence 7, a catalog of 6 fails
  // and one of 7 loads.
  if (catalog_.sequence < rules_.lowestSequence)
    return Failure(kCatalogSequenceFail, kCatalogFileName,
                   "its sequence number is " + std::to_string(catalog_.sequence) +
                       ", and the host loads " +
                       std::to_string(rules_.lowestSequence) +
                       " or later (an older release); install the current release");
  return OpResult();
}

// Compares names and counts archives before opening any listed file. The name check goes one way:
// each name in the sign list must be in the catalog, but a catalog file absent from the list is
// not refused here. On failure `package` may already hold the manifest or archives of earlier
// entries, so it is complete only when the result is kResultOk.
OpResult CatalogLoad::CheckFiles(const SignListIndex& sign_list,
                                 CheckedCatalogPackage* package) {
  if (const std::optional<std::string_view> unlisted = FirstUnlisted(sign_list))
    return Failure(kCatalogUnlistedFileFail, NameForMessage(*unlisted),
                   "SIGN.json lists it, and Catalog.bin does not name it (a file "
                   "added to the package); reinstall the package");
  // Beyond its archives the catalog opens nothing, as a list does.
  int64_t archives = 0;
  // A separate pass, so that a catalog over the limit fails before its first file is opened. With
  // maxArchives 2, the third archive raises the count to 3 and is the one named in the message.
  for (const CatalogFile& entry : catalog_.files)
    if (entry.isArchive && ++archives > rules_.maxArchives)
      return PlainFailure(kInitLoaderTarFail, entry.name);
  // The entries are not const: CheckArchive moves the index out of each archive's entry, so
  // catalog_ is used up by this loop and cannot serve a second check.
  for (CatalogFile& entry : catalog_.files) {
    base::File file;
    OpResult checked = OpenFile(entry, &file);
    if (checked.code == kResultOk) {
      if (entry.isArchive) {
        checked = CheckArchive(&entry, std::move(file), package);
      } else if (entry.name == kManifestFileName) {
        checked = CheckManifest(entry, std::move(file), package);
      }
      // Any other file is only there, with its size: nothing serves it.
    }
    if (checked.code != kResultOk) return checked;
  }
  return OpResult();
}

// Returns the first sign list name that the catalog lacks, or nullopt when it has them all. With a
// catalog of "a", "c" and a list of "a", "b", the name "a" matches at 0; for "b" the position
// moves on to "c", which differs, so "b" is returned. The view points into sign_list's entry.
std::optional<std::string_view> CatalogLoad::FirstUnlisted(
    const SignListIndex& sign_list) const {
  // Both are in the order of their names' UTF-16: one pass over each.
  const std::vector<CatalogFile>& files = catalog_.files;
  std::size_t at = 0;
  for (std::size_t i = 0; i < sign_list.size(); ++i) {
    const std::string_view name = sign_list.NameAt(i);
    // The position stays on a match instead of stepping past it, so a name listed twice in a row
    // finds the same catalog entry again.
    while (at < files.size() && SignListIndex::CompareAsUTF16(files[at].name, name) < 0)
      ++at;
    // Bytes, not UTF-16: a listed name that is not UTF-8 names no file of
    // the catalog, even where its UTF-16 form is one's.
    if (at == files.size() || files[at].name != name) return name;
  }
  return std::nullopt;
}

// Opens one catalog entry under the package folder and compares its size with the signed one.
// `file` is assigned only on success.
OpResult CatalogLoad::OpenFile(const CatalogFile& entry, base::File* file) const {
  const std::optional<base::WideString> wide = OpenableName(entry.name);
  if (!wide)
    return Failure(kGetCatalogFileFail, entry.name,
                   "its name cannot be opened on this system" + std::string(kReinstall));
  const base::FilePath path = directory_.Append(*wide);
  OpenedFile opened = OpenListedFile(path, rules_.trust);
  switch (opened.fault) {
    case OpenFault::kNone:
      break;
    case OpenFault::kWritableByOthers:
      return PlainFailure(kWritableByOtherUsersFail, entry.name);
    case OpenFault::kMissing:
      return Missing(entry.name);
    default:
      // An open that failed otherwise does not say whether it is there.
      if (!base::PathExists(path)) return Missing(entry.name);
      return Failure(kGetCatalogFileFail, entry.name,
                     "it does not open as a regular file on the package folder's "
                     "file system" + std::string(kReinstall));
  }
  // Asked of the open file rather than of the path, so the length belongs to the very file that is
  // handed on.
  const int64_t length = opened.file.GetLength();
  if (length < 0)
    return Failure(kGetCatalogFileFail, entry.name,
                   "its length cannot be had" + std::string(kReinstall));
  // The cast cannot wrap, as negative lengths have returned above. The sizes must be equal: a file
  // of 1025 bytes fails against an entry of 1024, just as a shorter one does.
  if (static_cast<uint64_t>(length) != entry.size)
    return Failure(kCatalogFileSizeFail, entry.name,
                   "it holds " + std::to_string(length) + " bytes, and the catalog says " +
                       std::to_string(entry.size) + kFromAnotherRelease);
  *file = std::move(opened.file);
  return OpResult();
}

// Reads the manifest once, up to kMaxManifestLength, and both digests and parses that one string,
// so the bytes checked are the bytes used. The package's manifest is replaced only after parsing
// succeeds.
OpResult CatalogLoad::CheckManifest(const CatalogFile& entry, base::File file,
                                    CheckedCatalogPackage* package) const {
  std::string content;
  switch (ReadWholeFile(file, kMaxManifestLength, &content)) {
    case BoundedRead::kOk:
      break;
    case BoundedRead::kTooLarge:
      return PlainFailure(kParseManifestFail, kManifestTooLarge);
    case BoundedRead::kFailed:
      return Failure(kGetCatalogFileFail, entry.name,
                     "it cannot be read" + std::string(kReinstall));
  }
  // Precedes parsing, so when verifying, bytes that differ from the signed ones never reach the
  // parser.
  if (rules_.verify &&
      base::DigestString(base::DigestAlgorithm::kSHA256, content) != entry.digest)
    return Failure(kCatalogFileDigestFail, entry.name,
                   std::string("its bytes are not the ones the catalog signs") +
                       kFromAnotherRelease);
  ManifestDocument document = ParseManifestDocument(content);
  if (!document.parsed) return PlainFailure(kParseManifestFail, document.error);
  package->manifest = std::move(document);
  return OpResult();
}

// Moves the open archive, its index and, when verifying, its hash tree into the package. The
// archive's own content is not read here: the tree is loaded from the catalog's file.
OpResult CatalogLoad::CheckArchive(CatalogFile* entry, base::File file,
                                   CheckedCatalogPackage* package) const {
  CatalogArchive archive;
  archive.name = entry->name;
  // Fits in int64_t, because OpenFile has found this size equal to a non-negative int64_t length.
  archive.length = static_cast<int64_t>(entry->size);
  if (rules_.verify) {
    // Where no one can write a file while it is open, what was checked once
    // stays checked.
    const ArchiveHashTree::Trust trust = base::File::DenyWritersKeepsBytes()
                                             ? ArchiveHashTree::Trust::kOnceVerified
                                             : ArchiveHashTree::Trust::kEveryRead;
    const Status loaded =
        ArchiveHashTree::Load(file_, catalog_.chunkSize, entry, trust, &archive.tree);
    if (loaded.code() == Status::Code::kResourceExhausted) return OutOfMemory();
    // The message names the catalog, not the archive, since the tree is read from there.
    // Corruption gets the parse phrase, and other failures the one for a catalog that cannot be
    // had.
    if (!loaded.ok())
      return Failure(loaded.code() == Status::Code::kCorruption ? kParseCatalogFail
                                                                 : kGetCatalogFail,
                     kCatalogFileName, loaded.ToString() + kReinstall);
    archive.tree->SetHashCountsForTesting(rules_.hashCounts);
  }
  // Moved only after the tree is loaded, because Load is given the same entry and would otherwise
  // meet one whose index is gone.
  archive.index = std::move(entry->index);
  archive.file = std::move(file);
  package->archives.push_back(std::move(archive));
  return OpResult();
}

}  // namespace tolvane
