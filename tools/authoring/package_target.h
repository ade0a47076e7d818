// Where a package may be written, and what replacing a folder there may
// remove.
//
// A package folder, as far as pack replaces one: a folder that holds a
// regular file "SIGN.json" whose text is a JSON object, and nothing else but
// the regular files it lists, at any depth, the folders on their way to
// them, and beside it the catalog "Catalog.bin" of a package of the second
// format. A link, a file the list leaves out, or a folder that holds no listed
// file makes the folder something else, which is never replaced.
#ifndef TOLVANE_TOOLS_AUTHORING_PACKAGE_TARGET_H_
#define TOLVANE_TOOLS_AUTHORING_PACKAGE_TARGET_H_

#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"

namespace tolvane::authoring {

// What is at a target path.
struct TargetContent {
  enum class Kind {
    kNothing,      // Nothing is there.
    kEmptyFolder,  // A folder with nothing in it.
    kPackage,      // A package folder, as above.
    kOther,        // Anything else: a file, a link, a folder of other files.
  };
  Kind kind = Kind::kNothing;
  // kPackage: its files and its folders, '/'-separated relative paths, the
  // folders deepest first.
  std::vector<std::string> files;
  std::vector<std::string> folders;
  // kOther: what makes it no package, for people ("it holds notes.txt,
  // which SIGN.json does not list").
  std::string why;
};

// Looks at what is at `target`, not following links. Fails only when the
// system cannot say.
base::Status InspectTarget(const std::filesystem::path& target,
                           TargetContent* content);

// True when `outer` is the folder `inner` or one of the folders above it,
// compared as the file system resolves them: through links, "..", and on
// Windows letter case. Nothing that does not exist holds anything.
bool Holds(const std::filesystem::path& outer,
           const std::filesystem::path& inner);

// Removes from `folder` the files and folders that InspectTarget found in
// it (`content`, a kPackage), nothing else, and then `folder` if it is left
// empty. Fails, naming `folder`, when it is left behind.
base::Status RemovePackageFolder(const std::filesystem::path& folder,
                                 const TargetContent& content);

}  // namespace tolvane::authoring

#endif  // TOLVANE_TOOLS_AUTHORING_PACKAGE_TARGET_H_
