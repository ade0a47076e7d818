/*
 * Builds a package in a temporary sibling folder and swaps it into place with renames. Create
 * resolves the target and makes the sibling; once path() is filled, Commit checks the target again
 * and renames. The flag committed_ links Commit to the destructor: while it is false, the
 * destructor deletes the staging folder and the parents Create made. CheckTarget and Leftovers do
 * not resolve their argument, so they need a path that went through ResolvedTarget.
 */
#include "authoring/staging_dir.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "authoring/file_io.h"

namespace tolvane::authoring {

using base::Status;
using Code = base::Status::Code;
namespace {

namespace fs = std::filesystem;

// Bounds the tries at a random name when the names drawn are already taken.
constexpr int kCreateAttempts = 16;

constexpr char kStagingKind[] = "tmp";
constexpr char kAsideKind[] = "old";

// ".NAME.KIND-", the start of the names of folders beside `target`.
std::string SiblingPrefix(const fs::path& target, const char* kind) {
  // For target "/w/out" and kind "tmp" this is ".out.tmp-". Leftovers matches on the same prefix,
  // so creation and search must go on sharing this function.
  return "." + target.filename().u8string() + "." + kind + "-";
}

// A name beside `target` that does not exist yet: ".NAME.KIND-XXXXXXXX".
fs::path SiblingName(const fs::path& target, const char* kind) {
  return target.parent_path() /
         fs::u8path(SiblingPrefix(target, kind) + RandomSuffix());
}

// Removes the folders of `folders` (deepest first) that are still empty.
void RemoveEmptyFolders(const std::vector<fs::path>& folders) {
  // fs::remove deletes a directory only when it is empty, so a folder someone else has put files
  // in stays. Deepest first matters: a parent becomes empty only after its child is gone.
  std::error_code ignored;
  for (const fs::path& folder : folders) fs::remove(folder, ignored);
}

}  // namespace

fs::path StagingDir::ResolvedTarget(const fs::path& target) {
  fs::path path = fs::absolute(target);
  // "/w/out/" has no file name and "/w/out/." has the name "."; one step up gives "/w/out" for
  // both. The second condition stops the loop at the root.
  while ((!path.has_filename() || path.filename() == ".") &&
         path.has_relative_path())
    path = path.parent_path();
  std::error_code error;
  // ".." is not a name that siblings could be built from, so the whole path is resolved: "/w/a/.."
  // becomes "/w" when "a" is a plain folder.
  if (path.filename() == "..") {
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
  }
  // Only the parent is resolved, which keeps a link in the last place as it is. If resolving
  // fails, the path is tidied by its text alone.
  const fs::path parent = fs::weakly_canonical(path.parent_path(), error);
  return (error ? path.parent_path().lexically_normal() : parent) /
         path.filename();
}

std::vector<fs::path> StagingDir::Leftovers(const fs::path& target) {
  std::vector<fs::path> found;
  std::error_code error;
  // A folder that cannot be listed ends the loop without a report; what was found until then is
  // returned.
  for (fs::directory_iterator it(target.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().u8string();
    for (const char* kind : {kStagingKind, kAsideKind}) {
      // True only for a match at position 0. The dot after the name keeps ".out2.tmp-" from
      // counting as a leftover of "out".
      if (name.rfind(SiblingPrefix(target, kind), 0) == 0)
        found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

Status StagingDir::CheckTarget(const fs::path& target, const std::string& shown,
                               bool replace, TargetContent* content) {
  Status status = InspectTarget(target, content);
  if (!status.ok()) return status;
  switch (content->kind) {
    case TargetContent::Kind::kNothing:
    case TargetContent::Kind::kEmptyFolder:
      return Status::OK();
    case TargetContent::Kind::kPackage:
      if (replace) return Status::OK();
      return Status::Error(
          Code::kInvalidArgument,
          shown + ": holds a package already (use --force to replace it)");
    case TargetContent::Kind::kOther:
      break;
  }
  return Status::Error(
      Code::kInvalidArgument,
      shown + ": cannot hold the package: " + content->why +
          "; name a new or empty folder (--force replaces only a "
          "package or an empty folder)");
}

StagingDir::StagingDir(fs::path path, fs::path target, std::string shown,
                       std::vector<fs::path> created_parents)
    : path_(std::move(path)),
      target_(std::move(target)),
      shown_(std::move(shown)),
      created_parents_(std::move(created_parents)) {}

Status StagingDir::Create(const fs::path& target,
                          std::unique_ptr<StagingDir>* staging) {
  const fs::path normal = ResolvedTarget(target);
  const fs::path parent = normal.parent_path();
  std::error_code error;
  // The folders to make, deepest first, so that a failure can take them back.
  std::vector<fs::path> created_parents;
  // Collects missing folders from the parent upwards until one exists or the root is reached,
  // where parent_path() returns the path itself. A dangling link counts as existing, so it is
  // never listed for removal.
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
    const fs::path candidate = SiblingName(normal, kStagingKind);
    // False without an error means that the name is taken, and another is tried; an error ends the
    // tries.
    if (fs::create_directory(candidate, error)) {
      // From here the new object owns the cleanup of both the folder and the created parents.
      staging->reset(new StagingDir(candidate, normal, Display(target),
                                    std::move(created_parents)));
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
  // The staging folder goes first, as its parents could not be empty while it exists.
  fs::remove_all(path_, ignored);
  RemoveEmptyFolders(created_parents_);
}

Status StagingDir::Commit(bool replace, std::vector<std::string>* warnings) {
  TargetContent content;
  // The target may have changed while the package was being written. The fresh `content` also
  // decides below how the swap and the removal are done.
  Status status = CheckTarget(target_, shown_, replace, &content);
  if (!status.ok()) return status;
  std::error_code error;
  if (content.kind == TargetContent::Kind::kNothing) {
    fs::rename(path_, target_, error);
    if (error)
      return FileSystemFailure(shown_ + ": cannot rename into place", error);
    committed_ = true;
    return Status::OK();
  }
  // A folder is there. Renaming over it is not atomic on POSIX once it
  // holds anything, and not allowed at all on Windows: it moves aside, and
  // goes only once the new one has its name.
  const fs::path old = SiblingName(target_, kAsideKind);
  // A run stopped between this rename and the next leaves both folders under their sibling names,
  // where Leftovers finds them.
  fs::rename(target_, old, error);
  if (error)
    return FileSystemFailure(shown_ + ": cannot move it aside to make room",
                             error);
  fs::rename(path_, target_, error);
  if (error) {
    std::error_code back;
    // If the old folder gets its name back, committed_ stays false and the destructor removes the
    // new one. The message carries the first error, not the one from this rename.
    fs::rename(old, target_, back);
    if (!back)
      return FileSystemFailure(shown_ + ": cannot rename into place", error);
    // Neither rename can be undone: both folders stay, whole, and are named.
    committed_ = true;
    return FileSystemFailure(shown_ +
                                 ": cannot rename the new package into "
                                 "place (it is whole at " +
                                 Display(path_) + ", and the old one at " +
                                 Display(old) + "; rename one of them to " +
                                 Display(target_) + ")",
                             error);
  }
  // Set before the old folder is removed: the package is in place by now, so trouble with the old
  // one is only a warning and Commit still returns OK.
  committed_ = true;
  const Status removed = content.kind == TargetContent::Kind::kPackage
                             ? RemovePackageFolder(old, content)
                             : RemovePackageFolder(old, TargetContent());
  if (!removed.ok() && warnings != nullptr)
    warnings->push_back(
        shown_ +
        ": the package it replaced is not all removed: " + removed.ToString() +
        " (what is left there was not its own, "
        "or could not be removed)");
  return Status::OK();
}

}  // namespace tolvane::authoring
