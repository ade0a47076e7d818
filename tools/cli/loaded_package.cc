/*
 * Drives one package through the library: the constructor obtains it under a fixed name, sets the
 * root path and signature checking, then loads it, and the destructor unloads before it releases.
 */
#include "cli/loaded_package.h"

#include "base/bind.h"
#include "base/utf_string_conversions.h"

namespace tolvane::cli {
namespace {

constexpr char kPackageName[] = "tolvane-cli";

void StoreResult(OpResult* out, OpResult result) { *out = std::move(result); }

}  // namespace

LoadedPackage::LoadedPackage(const std::filesystem::path& directory,
                             bool verify_sign)
    : package_(manager_.GetPackage(kPackageName)) {
  package_->SetRootPath(base::SysUTF8ToWide(directory.u8string()));
  package_->SetVerifySign(verify_sign);
  // The callback keeps the address of result_, which stays put because the object cannot be
  // copied.
  package_->Load(base::BindRepeating(&StoreResult, &result_));
}

LoadedPackage::~LoadedPackage() {
  package_->Unload(ResultCallback());
  manager_.ReleasePackage(kPackageName);
}

std::string DescribeResult(const OpResult& result) {
  return "code " + std::to_string(result.code) + ", detail " +
         std::to_string(result.detail) + ", message \"" + result.message + "\"";
}

}  // namespace tolvane::cli
