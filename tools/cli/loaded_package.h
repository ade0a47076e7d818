// A package loaded through the library exactly as a host loads it: a
// manager of its own, GetPackage, SetRootPath, Load. Unloaded and released
// when it goes.
#ifndef TOLVANE_TOOLS_CLI_LOADED_PACKAGE_H_
#define TOLVANE_TOOLS_CLI_LOADED_PACKAGE_H_

#include <filesystem>
#include <string>

#include "biz/tolvane_mgr.h"
#include "tolvane/i_tolvane.h"
#include "tolvane/op_result.h"

namespace tolvane::cli {

class LoadedPackage {
 public:
  // Loads the package folder `directory`; with `verify_sign` false the
  // files' signatures are not checked.
  LoadedPackage(const std::filesystem::path& directory, bool verify_sign);
  ~LoadedPackage();
  LoadedPackage(const LoadedPackage&) = delete;
  LoadedPackage& operator=(const LoadedPackage&) = delete;

  // The outcome of Load.
  const OpResult& result() const { return result_; }
  ITolvane* package() const { return package_; }

 private:
  TolvaneMgr manager_;
  ITolvane* package_;
  OpResult result_;
};

// "code 5, detail 0, message "..."", for people.
std::string DescribeResult(const OpResult& result);

}  // namespace tolvane::cli

#endif  // TOLVANE_TOOLS_CLI_LOADED_PACKAGE_H_
