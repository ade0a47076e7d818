/*
 * Makes signed packages, either by packing a source folder into tar archives (WritePackage) or by
 * signing the files of an existing folder in place (SignPackage). Both check and plan first, then
 * sign each listed file and, when asked, build a catalog over the same names. WritePackage fills a
 * staging folder and commits it last; SignPackage keeps its results in memory and hands them to
 * ReplaceSignedDocuments. A Status runs through the steps, so the first failure skips the rest and
 * reaches the caller. Progress is counted in bytes against a total worked out before the work
 * starts.
 */
#include "authoring/package_writer.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>

#include "authoring/catalog_writer.h"
#include "authoring/file_io.h"
#include "authoring/member_name.h"
#include "authoring/package_documents.h"
#include "authoring/package_files.h"
#include "authoring/sign_list_writer.h"
#include "authoring/source_tree.h"
#include "authoring/staging_dir.h"
#include "authoring/tar_file_writer.h"
#include "sign/catalog.h"
#include "sign/manifest_document.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

namespace fs = std::filesystem;

constexpr char kArchiveSuffix[] = ".tar";
// The largest "Manifest.xml" the library reads.
constexpr int64_t kMaxManifestLength = int64_t{16} << 20;

// An archive whose folder has been walked. The name and size checks, the progress total and the
// writing all go by this one list of files.
struct PlannedArchive {
  std::string name;
  std::vector<SourceFile> files;
};

// Ends the progress report however the step ends.
class ProgressScope {
 public:
  // `progress` may be null, and then nothing is reported.
  ProgressScope(Progress* progress, uint64_t total) : progress_(progress) {
    if (progress_) progress_->Begin(total);
  }
  ~ProgressScope() {
    if (progress_) progress_->End();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  // The callback captures the Progress itself and not this scope, so it depends only on the
  // Progress staying alive. Without a Progress it is null.
  TarFileWriter::ProgressCallback Callback() const {
    if (!progress_) return nullptr;
    Progress* progress = progress_;
    return [progress](uint64_t bytes) { progress->Advance(bytes); };
  }

 private:
  Progress* progress_;
};

// A step inside a larger one (the catalog's hashing within a pack): its
// bytes count toward the larger step, which begins and ends on its own.
class StepProgress final : public Progress {
 public:
  explicit StepProgress(Progress* whole) : whole_(whole) {}
  // Does nothing, since passing it on would begin the larger step a second time; that step's total
  // already counts these bytes.
  void Begin(uint64_t) override {}
  void Advance(uint64_t bytes) override {
    if (whole_) whole_->Advance(bytes);
  }
  void End() override {}

 private:
  Progress* whole_;
};

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Checks the request alone, before the folder is walked: the name has to do as a file name in the
// package, and the folder has to exist under `root`.
Status CheckArchiveSource(const ArchiveSource& archive, const fs::path& root) {
  const std::string quoted = "archive \"" + archive.name + "\"";
  // sizeof counts the terminating zero, so the second test compares with 4 and refuses the bare
  // name ".tar".
  if (!EndsWith(archive.name, kArchiveSuffix) ||
      archive.name.size() == sizeof kArchiveSuffix - 1)
    return Status::Error(Code::kInvalidArgument,
                         quoted + ": name must end in \".tar\"");
  // The name has passed the suffix test, so it is not empty and has a first character to look at.
  if (archive.name.find_first_of("/\\") != std::string::npos ||
      archive.name[0] == '.' || !IsValidUtf8(archive.name))
    return Status::Error(Code::kInvalidArgument,
                         quoted +
                             ": must be a plain UTF-8 file name, not starting "
                             "with a dot");
  // Normalizing brings a climb out of the source to the front: "a/../.." becomes ".." and is
  // refused, while "a/../b" becomes "b" and passes. An empty folder has no first part to look at
  // and stands for the source itself.
  const fs::path normal = archive.folder.lexically_normal();
  if (archive.folder.is_absolute() || (!normal.empty() && *normal.begin() == ".."))
    return Status::Error(Code::kInvalidArgument,
                         quoted + ": folder \"" + Display(archive.folder) +
                             "\" must lie inside the source folder");
  std::error_code error;
  if (!fs::is_directory(root / archive.folder, error))
    return Status::Error(Code::kInvalidArgument,
                         Display(root / archive.folder) + ": not a folder");
  return Status::OK();
}

// Applies the limits to each file and then to the archive as a whole, since members that fit one
// by one may be too much together. It works from the listed sizes, before any archive is written.
Status CheckMembers(const PlannedArchive& archive) {
  std::vector<uint64_t> sizes;
  for (const SourceFile& file : archive.files) {
    Status name = CheckMemberName(file.name);
    if (!name.ok())
      return Status::Error(Code::kInvalidArgument,
                           Display(file.path) + ": " + name.ToString());
    if (file.size > TarFileWriter::kMaxMemberSize)
      return Status::Error(Code::kInvalidArgument,
                           Display(file.path) + ": " +
                               std::to_string(file.size) +
                               " bytes; a member must be under 2^31 bytes");
    sizes.push_back(file.size);
  }
  // A tar adds a header and padding to each member, so the total needs the separate sizes and not
  // just their sum.
  const uint64_t total = TarFileWriter::ArchiveSize(sizes);
  if (total > TarFileWriter::kMaxArchiveSize)
    return Status::Error(Code::kInvalidArgument,
                         "archive \"" + archive.name + "\": would be " +
                             std::to_string(total) +
                             " bytes; an archive must be under 2^32 bytes");
  return Status::OK();
}

// Refuses to put a signing key given on the command line into a package,
// where it would be published with it.
Status RefuseKeyFiles(const std::vector<SourceFile>& files,
                      const std::vector<fs::path>& key_files, const char* folder) {
  for (const fs::path& key : key_files) {
    for (const SourceFile& file : files) {
      std::error_code error;
      // Compares the files and not their paths, so a key is also found under another spelling or
      // through a link. An error, such as a key path that does not exist, counts as no match.
      if (fs::equivalent(file.path, key, error))
        return Status::Error(Code::kInvalidArgument,
                             Display(file.path) +
                                 ": is the key given with --key, and would be "
                                 "published in the package; move it out of the " +
                                 folder);
    }
  }
  return Status::OK();
}

// Checks and walks the archives one after another and stops at the first failure; `*plan` then
// holds only the archives before it, and WritePackage does not go on to use it.
Status PlanArchives(const PackageSpec& spec, std::vector<PlannedArchive>* plan) {
  std::vector<ArchiveSource> sources = spec.archives;
  // With no archive asked for, one default archive takes the whole source, because an empty folder
  // joined to the source is the source.
  if (sources.empty()) sources.push_back({kDefaultArchiveName, fs::path()});
  std::set<std::string> names;
  for (const ArchiveSource& source : sources) {
    Status status = CheckArchiveSource(source, spec.source);
    if (!status.ok()) return status;
    // Archives lie side by side in the package under these names, so a second one of the same name
    // would claim the same file.
    if (!names.insert(source.name).second)
      return Status::Error(Code::kInvalidArgument,
                           "archive \"" + source.name + "\": named twice");
    PlannedArchive archive{source.name, {}};
    status = ListSourceTree(spec.source / source.folder, &archive.files);
    if (status.ok()) status = RefuseKeyFiles(archive.files, spec.keyFiles, "source folder");
    if (status.ok()) status = CheckMembers(archive);
    if (!status.ok()) return status;
    plan->push_back(std::move(archive));
  }
  return Status::OK();
}

// What the progress counts: member bytes as they are copied, then every
// file of the package as it is hashed for its signature, and again for the
// catalog.
uint64_t PlannedBytes(const std::vector<PlannedArchive>& plan,
                      std::size_t manifest_size, bool catalog) {
  uint64_t copied = 0;
  // The manifest is written from memory, so it counts as hashed but not as copied.
  uint64_t hashed = manifest_size;
  for (const PlannedArchive& archive : plan) {
    std::vector<uint64_t> sizes;
    for (const SourceFile& file : archive.files) {
      sizes.push_back(file.size);
      copied += file.size;
    }
    hashed += TarFileWriter::ArchiveSize(sizes);
  }
  // With a 1000-byte member, a 10240-byte archive and a 200-byte manifest, copied is 1000 and
  // hashed is 10440. That makes 11440 without a catalog and 21880 with one.
  return copied + (catalog ? 2 : 1) * hashed;
}

// Refuses an identity that a catalog cannot carry (too long, not UTF-8, a
// zero byte), before anything is written.
Status CheckCatalogIdentity(const ManifestContent& manifest) {
  // Serializes a catalog that names no files, just to have the serializer judge the identity; the
  // bytes are thrown away.
  CatalogContent content;
  content.chunkSize = kDefaultChunkSize;
  content.uid = manifest.uid;
  content.name = manifest.name;
  content.version = manifest.version;
  std::string ignored;
  Status status = SerializeCatalog(content, 1, &ignored);
  if (status.ok()) return status;
  return Status::Error(Code::kInvalidArgument,
                       std::string(kCatalogFileName) + ": " + status.ToString() +
                           " (or write SIGN.json alone with --no-catalog)");
}

// A sequence given over a catalog package of `old_sequence`: hosts that
// ask at least the old one refuse the new one when it is not above it.
void WarnOfLowerSequence(const std::string& shown, uint64_t sequence,
                         std::optional<uint64_t> old_sequence,
                         std::vector<std::string>* warnings) {
  // Equal is not above: over an old sequence of 7, a given 7 or 5 warns and 8 does not. The caller
  // goes on either way, as this is only a warning.
  if (!old_sequence || sequence > *old_sequence || warnings == nullptr) return;
  warnings->push_back(shown + ": sequence " + std::to_string(sequence) +
                      " is not above " + std::to_string(*old_sequence) +
                      ", the sequence of the catalog it replaces: hosts that ask "
                      "for at least " +
                      std::to_string(*old_sequence) + " refuse the new one");
}

// The catalog's sequence for a package written over the package folder
// `*replaced` (null: over nothing): `given`, or one above the old
// catalog's, or 1.
Status ChooseSequence(const fs::path* replaced, const std::string& shown,
                      std::optional<uint64_t> given, uint64_t* sequence,
                      std::vector<std::string>* warnings) {
  // With nothing replaced there is no older sequence to stay above.
  if (replaced == nullptr) {
    *sequence = given.value_or(1);
    return Status::OK();
  }
  const fs::path& package = *replaced;
  if (!given) {
    // If the old catalog gives no next number, the step fails and asks for one, since no default
    // could be known to lie above the old sequence.
    Status status = NextCatalogSequence(package, sequence);
    if (status.ok()) return status;
    return Status::Error(status.code(),
                         status.ToString() + "; give the sequence with --sequence N");
  }
  *sequence = *given;
  std::optional<uint64_t> old_sequence;
  // A catalog that cannot be read gives nothing to compare with.
  if (ReadCatalogSequence(package, &old_sequence).ok())
    WarnOfLowerSequence(shown, *sequence, old_sequence, warnings);
  return Status::OK();
}

// Builds the catalog of the files `names` in `folder` into `*bytes`.
Status MakeCatalog(const fs::path& folder, const ManifestContent& identity,
                   uint64_t sequence, const std::vector<std::string>& names,
                   const PackageSigner& signer, Progress* progress, std::string* bytes) {
  CatalogSpec spec;
  spec.uid = identity.uid;
  spec.name = identity.name;
  spec.version = identity.version;
  spec.sequence = sequence;
  spec.files = names;
  // Lets the builder report its bytes without beginning or ending the caller's progress. A null
  // `progress` is allowed here, as StepProgress tests for it.
  StepProgress step(progress);
  return BuildCatalog(folder, spec, signer.key(), bytes, &step);
}

// The status carries through: if Open or a member fails, the remaining members and Finish are
// skipped, so only an archive that took every member is finished.
Status WriteArchive(const PlannedArchive& archive, const fs::path& path,
                    const TarFileWriter::ProgressCallback& progress) {
  TarFileWriter writer(path);
  Status status = writer.Open();
  for (const SourceFile& file : archive.files) {
    if (!status.ok()) break;
    status = writer.AddFile(file.name, file.path, progress);
  }
  if (status.ok()) status = writer.Finish();
  return status;
}

// Signs each file as it lies in `folder` and enters the signature under the relative name. After a
// failure the table holds only the names before it, and both callers then write no documents from
// it.
Status SignFiles(const fs::path& folder, const std::vector<std::string>& names,
                 const PackageSigner& signer,
                 const TarFileWriter::ProgressCallback& progress,
                 SignatureTable* table) {
  for (const std::string& name : names) {
    std::string signature;
    Status status =
        SignFileToBase64(signer, folder / fs::u8path(name), &signature, progress);
    if (!status.ok()) return status;
    (*table)[name] = std::move(signature);
  }
  return Status::OK();
}

// Paths shown in one message at the most; the rest are counted.
constexpr std::size_t kNamesShown = 20;

// With 23 names it shows the first 20 and adds "and 3 more"; with exactly 20 it adds nothing.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
    list += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesShown)
    list += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return list;
}

// Each archive's folder as the walk spells it ("" for the whole source).
std::vector<std::string> ArchiveFolders(const PackageSpec& spec) {
  // Agrees with PlanArchives, where a spec without archives packs the whole source.
  if (spec.archives.empty()) return {std::string()};
  std::vector<std::string> folders;
  for (const ArchiveSource& archive : spec.archives) {
    // The result has to match the names of the walk, which have no trailing '/': "img/" becomes
    // "img", and "." becomes the empty string that IsBelow takes to hold everything.
    std::string folder = archive.folder.lexically_normal().generic_u8string();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folders.push_back(folder == "." ? std::string() : folder);
  }
  return folders;
}

// The character after the prefix has to be '/', so "img" holds "img" and "img/a.png" but not
// "img2/a.png".
bool IsBelow(const std::string& name, const std::string& folder) {
  return folder.empty() || name == folder ||
         (name.size() > folder.size() && name[folder.size()] == '/' &&
          name.compare(0, folder.size(), folder) == 0);
}

}  // namespace

// Names what no archive takes, each part at the highest level that is left out whole: a folder
// that no archive reaches into appears once, with a '/' at the end, instead of file by file.
std::vector<std::string> UnpackedSourceParts(const PackageSpec& spec) {
  const std::vector<std::string> folders = ArchiveFolders(spec);
  std::vector<std::string> parts;
  std::error_code error;
  for (fs::recursive_directory_iterator it(spec.source, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name =
        it->path().lexically_relative(spec.source).generic_u8string();
    const bool taken =
        std::any_of(folders.begin(), folders.end(),
                    [&](const std::string& f) { return IsBelow(name, f); });
    std::error_code ignored;
    // A link to a folder is treated like a file: it is not entered, and it is named without the
    // '/'.
    const bool folder = it->is_directory(ignored) && !it->is_symlink(ignored);
    if (taken || !folder) {
      // A taken folder is taken with all it holds, so there is nothing to look for inside it.
      if (folder) it.disable_recursion_pending();
      if (!taken) parts.push_back(name);
      continue;
    }
    // A folder is walked only when an archive takes something inside it.
    const bool holds_archive = std::any_of(
        folders.begin(), folders.end(),
        [&](const std::string& f) { return IsBelow(f, name) && f != name; });
    // With an archive of "a/b", the folder "a" is walked without being named, while "a/c" is named
    // as "a/c/" and passed over.
    if (!holds_archive) {
      it.disable_recursion_pending();
      parts.push_back(name + "/");
    }
  }
  // A folder walk comes in no set order; sorting makes the message the same from run to run.
  std::sort(parts.begin(), parts.end());
  return parts;
}

// Judges the place before anything is planned. The first checks ask where the target lies among
// the folders and keys in use, and the last, for a replacing pack, asks what the target holds.
Status CheckTargetPlace(const PackageSpec& spec) {
  const std::string target = Display(spec.target);
  const auto refused = [&target](const std::string& why) {
    return Status::Error(
        Code::kInvalidArgument,
        target + ": " + why + "; name another folder for the package");
  };
  std::error_code error;
  // Holds is also true for the same folder, so equivalent is asked only to choose the wording.
  if (Holds(spec.source, spec.target)) {
    return refused(fs::equivalent(spec.source, spec.target, error)
                       ? "is the source folder"
                       : "lies inside the source folder " +
                             Display(spec.source));
  }
  // This check and the next two keep a pack from replacing a folder that has the source, a key or
  // the current folder in it. A target that does not exist yet holds nothing and passes them.
  if (Holds(spec.target, spec.source))
    return refused("holds the source folder " + Display(spec.source));
  for (const fs::path& key : spec.keyFiles) {
    if (Holds(spec.target, key))
      return refused("holds the key file " + Display(key));
  }
  const fs::path current = fs::current_path(error);
  // When the system cannot tell the current folder, this check is left out and does not fail the
  // pack.
  if (!error && Holds(spec.target, current)) {
    return refused(fs::equivalent(spec.target, current, error)
                       ? "is the current folder"
                       : "holds the current folder");
  }
  // Without replacing, the content is not looked at here; WritePackage passes the same flag on to
  // StagingDir::CheckTarget.
  if (!spec.replace) return Status::OK();
  TargetContent content;
  Status status =
      InspectTarget(StagingDir::ResolvedTarget(spec.target), &content);
  if (!status.ok()) return status;
  if (content.kind != TargetContent::Kind::kOther) return Status::OK();
  return Status::Error(Code::kInvalidArgument,
                       target + ": is not a package (" + content.why +
                           "), and --force replaces only a package or an empty "
                           "folder; name another folder for the package");
}

// The checks and the plan come before StagingDir::Create, so a refused name, size or identity
// costs no staging folder and no copying. `progress`, `warnings` and `written` may each be null.
Status WritePackage(const PackageSpec& spec, const PackageSigner& signer,
                    Progress* progress, std::vector<std::string>* warnings,
                    WrittenDocuments* written) {
  Status status = CheckTargetPlace(spec);
  TargetContent content;
  if (status.ok())
    status =
        StagingDir::CheckTarget(StagingDir::ResolvedTarget(spec.target),
                                Display(spec.target), spec.replace, &content);
  std::vector<PlannedArchive> plan;
  if (status.ok()) status = PlanArchives(spec, &plan);
  if (status.ok()) {
    const std::vector<std::string> left_out = UnpackedSourceParts(spec);
    const std::string said =
        Display(spec.source) +
        ": in no archive, not packed: " + NameList(left_out);
    // Under `strict` parts left out stop the pack; otherwise they are only mentioned, and only
    // when the caller takes warnings.
    if (!left_out.empty() && spec.strict)
      status =
          Status::Error(Code::kInvalidArgument,
                        said +
                            " (--strict); give them an --archive, or move them "
                            "out of the source folder");
    else if (!left_out.empty() && warnings != nullptr)
      warnings->push_back(said + " (--strict refuses this)");
  }
  std::string manifest;
  if (status.ok()) status = MakeManifestXml(spec.manifest, &manifest);
  uint64_t sequence = 0;
  if (status.ok() && spec.catalog) status = CheckCatalogIdentity(spec.manifest);
  if (status.ok() && spec.catalog) {
    // Only a package that is replaced has a catalog to follow.
    const fs::path target = StagingDir::ResolvedTarget(spec.target);
    // Chosen while the old package is still in place, since its catalog is what the number is
    // measured against. An empty folder counts as nothing, so the sequence there is the given one
    // or 1.
    status = ChooseSequence(content.kind == TargetContent::Kind::kPackage ? &target : nullptr,
                            Display(spec.target), spec.sequence, &sequence, warnings);
  }
  if (status.ok() && warnings != nullptr) {
    // Asked before StagingDir::Create, so the folder that this run makes is not taken for a
    // leftover.
    for (const fs::path& left :
         StagingDir::Leftovers(StagingDir::ResolvedTarget(spec.target)))
      warnings->push_back(
          Display(spec.target) + ": " + Display(left) +
          " is left from a pack that was stopped (a package not "
          "finished, or the one it was replacing); look at it, and "
          "remove it once it is not needed");
  }
  std::unique_ptr<StagingDir> staging;
  if (status.ok()) status = StagingDir::Create(spec.target, &staging);
  if (!status.ok()) return status;

  // Made after the last return for a failed check, so Begin is called only once the work really
  // starts, and End follows on every way out.
  const ProgressScope scope(progress, PlannedBytes(plan, manifest.size(), spec.catalog));
  // The names that get signed and cataloged: the manifest and the archives. SIGN.json and the
  // catalog stay out, as they are made from these signatures and hashes.
  std::vector<std::string> listed = {kManifestFileName};
  status = WriteNewFile(staging->path() / kManifestFileName, manifest);
  for (const PlannedArchive& archive : plan) {
    if (!status.ok()) break;
    status = WriteArchive(archive, staging->path() / fs::u8path(archive.name),
                          scope.Callback());
    listed.push_back(archive.name);
  }
  SignatureTable table;
  // Reads the files back from the staging folder, so the manifest and every archive have to be
  // complete by now.
  if (status.ok())
    status = SignFiles(staging->path(), listed, signer, scope.Callback(), &table);
  if (status.ok())
    status = WriteNewFile(staging->path() / kSignListFileName,
                          MakeSignListJson(table));
  if (status.ok() && spec.catalog) {
    std::string catalog;
    // Takes the same `listed` as the signatures, so both documents speak of the same files. The
    // total given to the scope already counts this second hashing.
    status = MakeCatalog(staging->path(), spec.manifest, sequence, listed, signer, progress,
                         &catalog);
    if (status.ok()) status = WriteNewFile(staging->path() / kCatalogFileName, catalog);
  }
  // The steps above write only into the staging folder; the target's turn comes here, when the
  // package is complete.
  if (status.ok()) status = staging->Commit(spec.replace, warnings);
  // Filled in only on success. Without a catalog the sequence stays 0.
  if (status.ok() && written != nullptr) *written = {spec.catalog, sequence};
  return status;
}

namespace {

// The identity of the package in `package` for its catalog, from its
// "Manifest.xml" as the library reads it (the last of each name); empty
// when `listed` has no manifest.
Status ReadIdentity(const fs::path& package, const std::vector<std::string>& listed,
                    ManifestContent* identity) {
  if (std::find(listed.begin(), listed.end(), kManifestFileName) == listed.end())
    return Status::OK();
  std::string text;
  Status status = ReadSmallFile(package / kManifestFileName, kMaxManifestLength, &text);
  if (!status.ok()) return status;
  const ManifestDocument document = ParseManifestDocument(text);
  // A manifest that does not parse stops the signing; an empty identity is kept for a package that
  // lists no manifest at all.
  if (!document.parsed)
    return Status::Error(Code::kInvalidArgument,
                         Display(package / kManifestFileName) + ": does not parse: " +
                             document.error +
                             "; the catalog takes the package's identity from it: correct "
                             "it, or sign with --no-catalog");
  for (const ManifestEntry& entry : document.entries) {
    if (entry.name == "uid") identity->uid = entry.text;
    else if (entry.name == "name") identity->name = entry.text;
    else if (entry.name == "version") identity->version = entry.text;
  }
  return Status::OK();
}

// The files of `package` that its documents name: every regular file but
// the documents themselves and what an earlier, stopped sign left (said in
// `*warnings`).
Status ListSignedFiles(const fs::path& package, const std::vector<fs::path>& key_files,
                       std::vector<std::string>* names, uint64_t* bytes,
                       std::vector<std::string>* warnings) {
  std::vector<SourceFile> files;
  Status status = ListSourceTree(package, &files);
  // Runs on the whole walk, before any name is skipped, so a key is refused even under the name of
  // a document or a leftover.
  if (status.ok()) status = RefuseKeyFiles(files, key_files, "package folder");
  if (!status.ok()) return status;
  *bytes = 0;
  for (const SourceFile& file : files) {
    // The names are relative to the package, so only the documents at its top level are skipped; a
    // "sub/SIGN.json" is signed like any other file.
    if (file.name == kSignListFileName || file.name == kCatalogFileName) continue;
    // Skipped whether or not there is a list to warn in, since such a file is no part of the
    // package's content.
    if (IsDocumentLeftover(file.name)) {
      if (warnings != nullptr)
        warnings->push_back(Display(package / fs::u8path(file.name)) +
                            ": left by a sign that was stopped; not signed: remove it");
      continue;
    }
    names->push_back(file.name);
    *bytes += file.size;
  }
  // A folder that holds nothing but its documents and leftovers ends here too.
  if (names->empty())
    return Status::Error(Code::kInvalidArgument,
                         Display(package) + ": holds no file to sign");
  return Status::OK();
}

}  // namespace

// Signs a folder where it stands: the signatures and the catalog are built in memory from the
// files as they are, and only the documents are written, at the end.
Status SignPackage(const SignSpec& spec, const PackageSigner& signer, Progress* progress,
                   std::vector<std::string>* warnings, WrittenDocuments* written) {
  const fs::path& package = spec.package;
  std::vector<std::string> names;
  uint64_t total = 0;
  Status status = ListSignedFiles(package, spec.keyFiles, &names, &total, warnings);
  if (!status.ok()) return status;
  std::error_code error;
  // symlink_status looks at the entry itself, so even a link that leads nowhere counts as a
  // catalog being there.
  if (!spec.catalog && fs::exists(fs::symlink_status(package / kCatalogFileName, error)))
    return Status::Error(Code::kInvalidArgument,
                         Display(package / kCatalogFileName) +
                             ": the package has a catalog, and --no-catalog writes SIGN.json "
                             "alone, which the catalog would then contradict: remove "
                             "Catalog.bin first to make a package of the first format, or "
                             "sign without --no-catalog");
  uint64_t sequence = 0;
  ManifestContent identity;
  if (spec.catalog) {
    // The package is its own predecessor: the new sequence is measured against the catalog it
    // holds now, before that is replaced.
    status = ChooseSequence(&package, Display(package), spec.sequence, &sequence, warnings);
    if (status.ok()) status = ReadIdentity(package, names, &identity);
    // The identity comes from the manifest on disk, so it is tested before the files are hashed.
    if (status.ok()) status = CheckCatalogIdentity(identity);
    if (!status.ok()) return status;
  }
  SignatureTable table;
  std::string catalog;
  {
    // Nothing is copied here. Files of 500 bytes together count 500 for the signatures and, with a
    // catalog, 500 more for its hashing. The block ends the progress before the documents are
    // replaced.
    const ProgressScope scope(progress, spec.catalog ? 2 * total : total);
    status = SignFiles(package, names, signer, scope.Callback(), &table);
    if (status.ok() && spec.catalog)
      status = MakeCatalog(package, identity, sequence, names, signer, progress, &catalog);
  }
  // The folder is unchanged up to this point, so a failure while hashing leaves the old documents
  // in use. A null catalog means that only SIGN.json is written.
  if (status.ok())
    status = ReplaceSignedDocuments(package, MakeSignListJson(table),
                                    spec.catalog ? &catalog : nullptr);
  if (status.ok() && written != nullptr) *written = {spec.catalog, sequence};
  return status;
}

}  // namespace tolvane::authoring
