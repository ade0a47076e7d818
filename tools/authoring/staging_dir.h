// A fresh folder beside a target folder, filled in and then renamed into the
// target's place, so that a failure leaves nothing half-written behind.
#ifndef TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_
#define TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_

#include <filesystem>
#include <memory>
#include <vector>

#include "base/status.h"

namespace tolvane::authoring {

class StagingDir {
 public:
  // Ok when `target` can be written: it does not exist, is an empty folder,
  // or (with `replace`) is a folder of any content. Anything else, a file
  // say, is refused.
  static base::Status CheckTarget(const std::filesystem::path& target,
                                  bool replace);

  // Creates ".NAME.tmp-XXXXXXXX" in the target's parent folder, making that
  // folder and any missing folders above it first: the same file system, so
  // the final rename is atomic.
  static base::Status Create(const std::filesystem::path& target,
                             std::unique_ptr<StagingDir>* staging);

  // Removes the folder and everything in it, and the parent folders Create
  // made (those still empty), unless it was committed.
  ~StagingDir();
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Renames the folder to the target, after checking the target once more.
  // A folder that is replaced goes only once the new one is in place.
  base::Status Commit(bool replace);

 private:
  StagingDir(std::filesystem::path path, std::filesystem::path target,
             std::vector<std::filesystem::path> created_parents);

  std::filesystem::path path_;
  std::filesystem::path target_;
  std::vector<std::filesystem::path> created_parents_;  // Deepest first.
  bool committed_ = false;
};

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_STAGING_DIR_H_
