// What the library's results mean to a package author: which file, why
// (with the system's reason where there is one) and what to do. The
// library's results keep their fixed phrases; these sentences explain them.
// Each is said of the package folder, and names files relative to it: the
// tool prints "tolvane COMMAND: PKG_DIR: " in front.
#ifndef TOLVANE_TOOLS_CLI_LOAD_EXPLANATION_H_
#define TOLVANE_TOOLS_CLI_LOAD_EXPLANATION_H_

#include <filesystem>
#include <string>

#include "cli/key_check.h"
#include "tolvane/op_result.h"

namespace tolvane::cli {

// What is wrong with `directory` as a package folder before anything is
// read: "no such folder", "not a folder", or that the system cannot reach
// it and why; empty when it is a folder.
std::string PackageFolderProblem(const std::filesystem::path& directory);

// True when the load stopped at a listed file that failed its check: then
// checking every listed file on its own (CheckListedFiles) says why.
bool IsSignatureFailure(const OpResult& load);

// The explanation of the failed load `load` of the package folder
// `directory`. `check`, when not null, is every listed file checked against
// the key the library used.
std::string ExplainLoadFailure(const std::filesystem::path& directory,
                               const OpResult& load, const KeyCheck* check);

// The explanation of a failed read of `member` from the package folder
// `directory`.
std::string ExplainReadFailure(const std::filesystem::path& directory,
                               const std::string& member, const OpResult& read);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_LOAD_EXPLANATION_H_
