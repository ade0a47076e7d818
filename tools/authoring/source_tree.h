// The files of a source folder as they go into an archive.
#ifndef TOLVANE_TOOLS_AUTHORING_SOURCE_TREE_H_
#define TOLVANE_TOOLS_AUTHORING_SOURCE_TREE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"

namespace tolvane::authoring {

struct SourceFile {
  std::string name;             // Relative to the root, '/' between parts.
  std::filesystem::path path;   // Where it is on disk.
  uint64_t size = 0;            // As listed; the writer checks it again.
};

// Every regular file under `root`, at any depth, sorted bytewise by name so
// that the same tree always gives the same order. Folders are walked, not
// listed. Anything else (a link, a device, a pipe) is refused rather than
// left out, and so is a name that is not valid UTF-8; the error names the
// path. Name length and size limits are the archive writer's to check.
base::Status ListSourceTree(const std::filesystem::path& root,
                            std::vector<SourceFile>* files);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_SOURCE_TREE_H_
