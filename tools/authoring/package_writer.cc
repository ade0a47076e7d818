#include "authoring/package_writer.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"
#include "authoring/member_name.h"
#include "authoring/package_files.h"
#include "authoring/sign_list_writer.h"
#include "authoring/source_tree.h"
#include "authoring/staging_dir.h"
#include "authoring/tar_file_writer.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

namespace fs = std::filesystem;

constexpr char kArchiveSuffix[] = ".tar";

struct PlannedArchive {
  std::string name;
  std::vector<SourceFile> files;
};

// Ends the progress report however the step ends.
class ProgressScope {
 public:
  ProgressScope(Progress* progress, uint64_t total) : progress_(progress) {
    if (progress_) progress_->Begin(total);
  }
  ~ProgressScope() {
    if (progress_) progress_->End();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  TarFileWriter::ProgressCallback Callback() const {
    if (!progress_) return nullptr;
    Progress* progress = progress_;
    return [progress](uint64_t bytes) { progress->Advance(bytes); };
  }

 private:
  Progress* progress_;
};

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Status CheckArchiveSource(const ArchiveSource& archive, const fs::path& root) {
  const std::string quoted = "archive \"" + archive.name + "\"";
  if (!EndsWith(archive.name, kArchiveSuffix) ||
      archive.name.size() == sizeof kArchiveSuffix - 1)
    return Status::Error(Code::kInvalidArgument,
                         quoted + ": name must end in \".tar\"");
  if (archive.name.find_first_of("/\\") != std::string::npos ||
      archive.name[0] == '.' || !IsValidUtf8(archive.name))
    return Status::Error(Code::kInvalidArgument,
                         quoted +
                             ": must be a plain UTF-8 file name, not starting "
                             "with a dot");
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
  const uint64_t total = TarFileWriter::ArchiveSize(sizes);
  if (total > TarFileWriter::kMaxArchiveSize)
    return Status::Error(Code::kInvalidArgument,
                         "archive \"" + archive.name + "\": would be " +
                             std::to_string(total) +
                             " bytes; an archive must be under 2^32 bytes");
  return Status::OK();
}

Status PlanArchives(const PackageSpec& spec, std::vector<PlannedArchive>* plan) {
  std::vector<ArchiveSource> sources = spec.archives;
  if (sources.empty()) sources.push_back({kDefaultArchiveName, fs::path()});
  std::set<std::string> names;
  for (const ArchiveSource& source : sources) {
    Status status = CheckArchiveSource(source, spec.source);
    if (!status.ok()) return status;
    if (!names.insert(source.name).second)
      return Status::Error(Code::kInvalidArgument,
                           "archive \"" + source.name + "\": named twice");
    PlannedArchive archive{source.name, {}};
    status = ListSourceTree(spec.source / source.folder, &archive.files);
    if (status.ok()) status = CheckMembers(archive);
    if (!status.ok()) return status;
    plan->push_back(std::move(archive));
  }
  return Status::OK();
}

// What the progress counts: member bytes as they are copied, then every
// file of the package as it is hashed for its signature.
uint64_t PlannedBytes(const std::vector<PlannedArchive>& plan,
                      std::size_t manifest_size) {
  uint64_t total = manifest_size;
  for (const PlannedArchive& archive : plan) {
    std::vector<uint64_t> sizes;
    for (const SourceFile& file : archive.files) {
      sizes.push_back(file.size);
      total += file.size;
    }
    total += TarFileWriter::ArchiveSize(sizes);
  }
  return total;
}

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
  if (spec.archives.empty()) return {std::string()};
  std::vector<std::string> folders;
  for (const ArchiveSource& archive : spec.archives) {
    std::string folder = archive.folder.lexically_normal().generic_u8string();
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folders.push_back(folder == "." ? std::string() : folder);
  }
  return folders;
}

bool IsBelow(const std::string& name, const std::string& folder) {
  return folder.empty() || name == folder ||
         (name.size() > folder.size() && name[folder.size()] == '/' &&
          name.compare(0, folder.size(), folder) == 0);
}

}  // namespace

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
    const bool folder = it->is_directory(ignored) && !it->is_symlink(ignored);
    if (taken || !folder) {
      if (folder) it.disable_recursion_pending();
      if (!taken) parts.push_back(name);
      continue;
    }
    // A folder is walked only when an archive takes something inside it.
    const bool holds_archive = std::any_of(
        folders.begin(), folders.end(),
        [&](const std::string& f) { return IsBelow(f, name) && f != name; });
    if (!holds_archive) {
      it.disable_recursion_pending();
      parts.push_back(name + "/");
    }
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

Status CheckTargetPlace(const PackageSpec& spec) {
  const std::string target = Display(spec.target);
  const auto refused = [&target](const std::string& why) {
    return Status::Error(
        Code::kInvalidArgument,
        target + ": " + why + "; name another folder for the package");
  };
  std::error_code error;
  if (Holds(spec.source, spec.target)) {
    return refused(fs::equivalent(spec.source, spec.target, error)
                       ? "is the source folder"
                       : "lies inside the source folder " +
                             Display(spec.source));
  }
  if (Holds(spec.target, spec.source))
    return refused("holds the source folder " + Display(spec.source));
  for (const fs::path& key : spec.keyFiles) {
    if (Holds(spec.target, key))
      return refused("holds the key file " + Display(key));
  }
  const fs::path current = fs::current_path(error);
  if (!error && Holds(spec.target, current)) {
    return refused(fs::equivalent(spec.target, current, error)
                       ? "is the current folder"
                       : "holds the current folder");
  }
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

Status WritePackage(const PackageSpec& spec, const PackageSigner& signer,
                    Progress* progress, std::vector<std::string>* warnings) {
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
  if (status.ok() && warnings != nullptr) {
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

  const ProgressScope scope(progress, PlannedBytes(plan, manifest.size()));
  std::vector<std::string> listed = {kManifestFileName};
  status = WriteNewFile(staging->path() / kManifestFileName, manifest);
  for (const PlannedArchive& archive : plan) {
    if (!status.ok()) break;
    status = WriteArchive(archive, staging->path() / fs::u8path(archive.name),
                          scope.Callback());
    listed.push_back(archive.name);
  }
  SignatureTable table;
  if (status.ok())
    status = SignFiles(staging->path(), listed, signer, scope.Callback(), &table);
  if (status.ok())
    status = WriteNewFile(staging->path() / kSignListFileName,
                          MakeSignListJson(table));
  if (status.ok()) status = staging->Commit(spec.replace, warnings);
  return status;
}

Status WriteSignList(const fs::path& package, const PackageSigner& signer,
                     Progress* progress) {
  std::vector<SourceFile> files;
  Status status = ListSourceTree(package, &files);
  if (!status.ok()) return status;
  std::vector<std::string> names;
  uint64_t total = 0;
  for (const SourceFile& file : files) {
    if (file.name == kSignListFileName) continue;
    names.push_back(file.name);
    total += file.size;
  }
  if (names.empty())
    return Status::Error(Code::kInvalidArgument,
                         Display(package) + ": holds no file to sign");
  SignatureTable table;
  {
    const ProgressScope scope(progress, total);
    status = SignFiles(package, names, signer, scope.Callback(), &table);
  }
  if (!status.ok()) return status;
  // Written whole beside the old list, under a name of its own, then
  // renamed over it.
  const fs::path final_path = package / kSignListFileName;
  const fs::path temporary =
      package / fs::u8path(std::string(".") + kSignListFileName + ".new-" +
                           RandomSuffix());
  status = WriteNewFile(temporary, MakeSignListJson(table));
  if (!status.ok())
    return Restated(
        Display(final_path) + ": cannot write the new list beside it", status);
  std::error_code error;
  fs::rename(temporary, final_path, error);
  if (!error) return Status::OK();
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return FileSystemFailure(Display(final_path) + ": cannot replace", error);
}

}  // namespace tolvane::authoring
