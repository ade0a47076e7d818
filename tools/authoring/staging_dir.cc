#include "authoring/staging_dir.h"

#include <string>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

namespace fs = std::filesystem;

constexpr int kCreateAttempts = 16;

// A name beside `target` that does not exist yet: ".NAME.KIND-XXXXXXXX".
fs::path SiblingName(const fs::path& target, const char* kind) {
  const fs::path name = target.filename();
  return target.parent_path() /
         fs::u8path("." + name.u8string() + "." + kind + "-" + RandomSuffix());
}

// Removes the folders of `folders` (deepest first) that are still empty.
void RemoveEmptyFolders(const std::vector<fs::path>& folders) {
  std::error_code ignored;
  for (const fs::path& folder : folders) fs::remove(folder, ignored);
}

// The target with any trailing separator dropped, so that "out/" names the
// folder "out" and its parent is the folder holding it.
fs::path Normalised(const fs::path& target) {
  fs::path path = fs::absolute(target).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path;
}

}  // namespace

Status StagingDir::CheckTarget(const fs::path& target, bool replace) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(target, error);
  if (!fs::exists(status)) return Status::OK();
  if (!fs::is_directory(status))
    return Status::Error(Code::kInvalidArgument,
                         Display(target) + ": exists and is not a folder");
  if (!replace && !fs::is_empty(target, error))
    return Status::Error(
        Code::kInvalidArgument,
        Display(target) + ": folder is not empty (use --force to replace it)");
  return Status::OK();
}

StagingDir::StagingDir(fs::path path, fs::path target,
                       std::vector<fs::path> created_parents)
    : path_(std::move(path)),
      target_(std::move(target)),
      created_parents_(std::move(created_parents)) {}

Status StagingDir::Create(const fs::path& target,
                          std::unique_ptr<StagingDir>* staging) {
  const fs::path normal = Normalised(target);
  const fs::path parent = normal.parent_path();
  std::error_code error;
  // The folders to make, deepest first, so that a failure can take them back.
  std::vector<fs::path> created_parents;
  for (fs::path folder = parent;
       !fs::exists(fs::symlink_status(folder, error)) &&
       folder != folder.parent_path();
       folder = folder.parent_path())
    created_parents.push_back(folder);
  fs::create_directories(parent, error);
  if (error || !fs::is_directory(parent, error)) {
    RemoveEmptyFolders(created_parents);
    if (error)
      return FileSystemFailure(Display(parent) + ": cannot make the folder",
                               error);
    return Status::Error(Code::kInvalidArgument,
                         Display(parent) + ": not a folder");
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const fs::path candidate = SiblingName(normal, "tmp");
    if (fs::create_directory(candidate, error)) {
      staging->reset(new StagingDir(candidate, normal, std::move(created_parents)));
      return Status::OK();
    }
    if (error) break;
  }
  RemoveEmptyFolders(created_parents);
  return FileSystemFailure(
      Display(parent) + ": cannot create a temporary folder", error);
}

StagingDir::~StagingDir() {
  if (committed_) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  RemoveEmptyFolders(created_parents_);
}

Status StagingDir::Commit(bool replace) {
  Status status = CheckTarget(target_, replace);
  if (!status.ok()) return status;
  std::error_code error;
  fs::path old;
  if (fs::exists(fs::symlink_status(target_, error))) {
    old = SiblingName(target_, "old");
    fs::rename(target_, old, error);
    if (error)
      return FileSystemFailure(Display(target_) + ": cannot move aside", error);
  }
  fs::rename(path_, target_, error);
  if (error) {
    std::error_code ignored;
    if (!old.empty()) fs::rename(old, target_, ignored);
    return FileSystemFailure(Display(target_) + ": cannot rename into place",
                             error);
  }
  committed_ = true;
  if (!old.empty()) fs::remove_all(old, error);
  return Status::OK();
}

}  // namespace tolvane::authoring
