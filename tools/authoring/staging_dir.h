// A fresh folder beside a target folder, filled in and then renamed into the
// target's place, so that a failure leaves nothing half-written behind and
// a folder that is replaced stays whole until the new one is in place.
#ifndef TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_
#define TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authoring/package_target.h"
#include "base/status.h"

namespace tolvane::authoring {

class StagingDir {
 public:
  // `target` as the file system resolves it: the real path of the folder
  // holding it, and its own name (a link there stays a link). "out/" and
  // "out/." name the folder "out".
  static std::filesystem::path ResolvedTarget(
      const std::filesystem::path& target);

  // OK when a package may go to `target` (as ResolvedTarget gives it):
  // nothing is there, an empty folder, or (with `replace`) a package folder
  // (package_target.h). Anything else is refused, saying why of `shown`
  // (the target as the user named it). `*content` is what is there.
  static base::Status CheckTarget(const std::filesystem::path& target,
                                  const std::string& shown, bool replace,
                                  TargetContent* content);

  // The folders that earlier runs left beside `target` (resolved) when they
  // were stopped: ".NAME.tmp-*" (a package not finished) and ".NAME.old-*"
  // (a package that was being replaced), for people to look at.
  static std::vector<std::filesystem::path> Leftovers(
      const std::filesystem::path& target);

  // Creates ".NAME.tmp-XXXXXXXX" in the target's parent folder, making that
  // folder and any missing folders above it first: the same file system, so
  // the final renames stay within it.
  static base::Status Create(const std::filesystem::path& target,
                             std::unique_ptr<StagingDir>* staging);

  // Removes the folder and everything in it, and the parent folders Create
  // made (those still empty), unless it was committed.
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Puts the folder in the target's place, after checking the target once
  // more. A folder there is first renamed aside (".NAME.old-XXXXXXXX"),
  // then this one takes its name, and only then is the old one removed,
  // and of it only what the check found: at every moment one of the two is
  // whole on disk. What could not be removed of the old one is said in
  // `*warnings`; the package is in place all the same.
  base::Status Commit(bool replace, std::vector<std::string>* warnings);

 private:
  StagingDir(std::filesystem::path path, std::filesystem::path target,
             std::string shown,
             std::vector<std::filesystem::path> created_parents);

  std::filesystem::path path_;
  std::filesystem::path target_;                        // Resolved.
  std::string shown_;                                   // As the user named it.
  std::vector<std::filesystem::path> created_parents_;  // Deepest first.
  bool committed_ = false;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_
