#include "authoring/package_writer.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"
#include "authoring/member_name.h"
#include "authoring/sign_list_writer.h"
#include "authoring/source_tree.h"
#include "authoring/staging_dir.h"
#include "authoring/tar_file_writer.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

namespace fs = std::filesystem;

constexpr char kManifestName[] = "Manifest.xml";
constexpr char kSignListName[] = "SIGN.json";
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

fs::path Canonical(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path), error);
  if (!canonical.has_filename()) canonical = canonical.parent_path();
  return canonical;
}

// True when `inner` is `outer` or lies somewhere below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  const fs::path a = Canonical(inner);
  const fs::path b = Canonical(outer);
  return std::mismatch(b.begin(), b.end(), a.begin(), a.end()).first == b.end();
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

}  // namespace

Status WritePackage(const PackageSpec& spec, const PackageSigner& signer,
                    Progress* progress) {
  if (IsWithin(spec.target, spec.source))
    return Status::Error(
        Code::kInvalidArgument,
        Display(spec.target) +
            ": the package folder must not lie inside the source "
            "folder " +
            Display(spec.source));
  std::vector<PlannedArchive> plan;
  Status status = PlanArchives(spec, &plan);
  std::string manifest;
  if (status.ok()) status = MakeManifestXml(spec.manifest, &manifest);
  if (status.ok()) status = StagingDir::CheckTarget(spec.target, spec.replace);
  std::unique_ptr<StagingDir> staging;
  if (status.ok()) status = StagingDir::Create(spec.target, &staging);
  if (!status.ok()) return status;

  const ProgressScope scope(progress, PlannedBytes(plan, manifest.size()));
  std::vector<std::string> listed = {kManifestName};
  status = WriteNewFile(staging->path() / kManifestName, manifest);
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
    status =
        WriteNewFile(staging->path() / kSignListName, MakeSignListJson(table));
  if (status.ok()) status = staging->Commit(spec.replace);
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
    if (file.name == kSignListName) continue;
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
  const fs::path final_path = package / kSignListName;
  const fs::path temporary =
      package /
      fs::u8path(std::string(".") + kSignListName + ".new-" + RandomSuffix());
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
