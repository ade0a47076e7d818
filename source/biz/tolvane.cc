#include "biz/tolvane.h"

#include <cstddef>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "biz/tar_loader.h"
#include "biz/listed_name.h"
#include "biz/signature_prefetcher.h"
#include "sign/manifest_document.h"
#include "sign/sign_list.h"

namespace tolvane {
namespace {

constexpr char kManifestFileName[] = "Manifest.xml";
constexpr char kSignListFileName[] = "SIGN.json";
constexpr char kRootPathIsNot[] = "rootPath is not";
constexpr char kGetSignJsonFileFail[] = "get SIGN.json file fail";
constexpr char kGetSignJsonContextFail[] = "get SIGN.json context fail";
constexpr char kParseSignJsonFail[] = "parse SIGN.json fail";
constexpr char kParseManifestFail[] = "parse Manifest.xml fail: ";
constexpr char kGetTarFileFail[] = "get tarfile fail";
constexpr char kRSASignVerifyFail[] = "RSASignVerify fail";
constexpr char kInitLoaderTarFail[] = "initloader tar fail";
constexpr char kTarPackageNotFind[] = "tarpackage not find";
constexpr char kPackageFileNotFind[] = "package file not find";

OpResult Failure(int32_t code, std::string message) {
  OpResult result;
  result.code = code;
  result.message = std::move(message);
  return result;
}

bool IsManifestName(const base::WideString& name) {
  return name == BASE_WIDE("Manifest.xml");
}

bool IsArchiveName(const base::WideString& name) {
  return name.find(BASE_WIDE(".tar")) != base::WideString::npos;
}

// The signature checks of the load's walk, in its order. A name the walk
// never checks (one that would leave the package) gets an empty entry, so
// that its file is never read.
std::vector<std::optional<SignaturePrefetcher::Check>> ListedChecks(
    const base::FilePath& directory, const SignList& list) {
  std::vector<std::optional<SignaturePrefetcher::Check>> checks;
  checks.reserve(list.size());
  for (const auto& [name, signature] : list) {
    if (IsSafeListedName(name)) {
      checks.push_back(SignaturePrefetcher::Check{
          directory.Append(name), base::SysWideToUTF8(signature)});
    } else {
      checks.emplace_back();
    }
  }
  return checks;
}

}  // namespace

Tolvane::Tolvane() = default;

// Members go in reverse order: the weak factory first, so that replies still
// under way are dropped; the loaders stop their own workers as they go.
Tolvane::~Tolvane() = default;

bool Tolvane::SetRootPath(const base::WideString& root_path) {
  rootPath_ = root_path;
  return false;
}

void Tolvane::SetVerifySign(bool verify) { verifySign_ = verify; }

bool Tolvane::IsVerifySign() { return verifySign_; }

std::string Tolvane::GetUid() { return uid_; }
std::string Tolvane::GetName() { return name_; }
std::string Tolvane::GetVersion() { return version_; }

void Tolvane::GetManifestValue(const std::string& name, std::string& output) {
  const auto it = manifestTable_.find(name);
  if (it != manifestTable_.end()) output = it->second;
}

std::shared_ptr<CTarLoader> Tolvane::FindLoader(const std::string& name) {
  base::AutoLock hold(lock_);
  if (ownersComplete_) {
    const std::size_t owner = owners_.OwnerOf(name);
    if (owner == MemberOwnerTable::kNone) return nullptr;
    return loaders_[owner];
  }
  for (const auto& loader : loaders_) {
    if (loader->HasFile(name)) return loader;
  }
  return nullptr;
}

bool Tolvane::HasFile(const base::WideString& member_path) {
  return FindLoader(base::SysWideToUTF8(member_path)) != nullptr;
}

OpResult Tolvane::SyncGetContext(const base::WideString& member_path,
                                 std::string& output) {
  const std::string name = base::SysWideToUTF8(member_path);
  // Holding the reference keeps the loader alive through the read even if
  // Unload empties the list meanwhile.
  const std::shared_ptr<CTarLoader> loader = FindLoader(name);
  if (!loader) return Failure(kResultPackageFailure, kTarPackageNotFind);
  // This read's own record: GetLastResult could already tell of a read that
  // ran on another thread in between.
  OpResult outcome;
  if (!loader->SyncGetContext(name, output, &outcome)) return outcome;
  return OpResult();
}

void Tolvane::AsyncGetContext(const base::WideString& member_path,
                              ContextCallback callback) {
  std::string name = base::SysWideToUTF8(member_path);
  const std::shared_ptr<CTarLoader> loader = FindLoader(name);
  if (!loader) {
    if (!callback.is_null())
      callback.Run(Failure(kResultPackageFailure, kPackageFileNotFind + name),
                   std::string());
    return;
  }
  // With no host callback there is nothing to relay: a null relay still has
  // the member read, and spares the binding and the reply.
  ContextCallback relay;
  if (!callback.is_null()) {
    relay = base::BindRepeating(&Tolvane::OnContextReply,
                                weakFactory_.GetWeakPtr(), std::move(callback));
  }
  loader->GetContext(std::move(name), std::move(relay));
}

void Tolvane::OnContextReply(ContextCallback callback, OpResult result,
                             const std::string& bytes) {
  if (!callback.is_null()) callback.Run(std::move(result), bytes);
}

void Tolvane::Load(ResultCallback callback) {
  const base::FilePath directory(rootPath_);
  OpResult result;
  if (!base::PathExists(directory)) {
    result = Failure(kResultPackageFailure,
                     kRootPathIsNot + base::SysWideToUTF8(rootPath_));
  } else {
    result = LoadFromSignList(directory);
  }
  // Last: the host's callback may release this package.
  if (!callback.is_null()) callback.Run(std::move(result));
}

OpResult Tolvane::LoadFromSignList(const base::FilePath& directory) {
  const base::FilePath sign_path =
      directory.Append(base::StringPiece(kSignListFileName));
  if (!base::PathExists(sign_path))
    return Failure(kResultPackageFailure, kGetSignJsonFileFail);
  std::string content;
  if (!base::ReadFileToString(sign_path, &content))
    return Failure(kResultPackageFailure, kGetSignJsonContextFail);
  const SignListDocument document = ParseSignListDocument(content);
  // A list that does not parse is a broken package, not an empty one.
  if (!document.isObject) return Failure(kResultPackageFailure, kParseSignJsonFail);

  // Other cores check files ahead of the walk; the walk still takes each
  // result in list order, so what it reports and where it stops are as if it
  // checked every file itself. On one core it does.
  std::optional<SignaturePrefetcher> checks;
  if (verifySign_) {
    auto listed = ListedChecks(directory, document.list);
    const std::size_t helpers = SignaturePrefetcher::HelperCountFor(listed.size());
    checks.emplace(std::move(listed), helpers);
  }
  OpResult result;
  std::size_t position = 0;
  for (const auto& [name, signature] : document.list) {
    const std::size_t index = position++;
    const std::string utf8_name = base::SysWideToUTF8(name);
    const base::FilePath path = directory.Append(name);
    // A name that would leave the package counts as a file that is not there.
    if (!IsSafeListedName(name) || !base::PathExists(path)) {
      result = Failure(kResultPackageFailure, kGetTarFileFail + utf8_name);
      continue;
    }
    if (verifySign_ && !checks->Verify(index))
      return Failure(kResultPackageFailure, kRSASignVerifyFail + utf8_name);
    if (IsManifestName(name)) {
      std::string parse_error;
      if (!ReadManifest(directory, &parse_error))
        return Failure(kResultPackageFailure, kParseManifestFail + parse_error);
    } else if (IsArchiveName(name) && !AddArchive(path)) {
      return Failure(kResultPackageFailure, kInitLoaderTarFail + utf8_name);
    }
  }
  return result;
}

void Tolvane::Unload(ResultCallback callback) {
  {
    base::AutoLock hold(lock_);
    // The table's names live in the loaders' indexes: it goes first.
    owners_.Clear();
    ownersComplete_ = true;
    for (const auto& loader : loaders_) loader->Stop();
    loaders_.clear();
  }
  if (!callback.is_null()) callback.Run(OpResult());
}

bool Tolvane::AddArchive(const base::FilePath& archive_path) {
  // Running out of memory fails this archive like one that does not open;
  // no exception may leave Load.
  try {
    auto loader = std::make_shared<CTarLoader>();
    if (!loader->Init(archive_path)) return false;
    base::AutoLock hold(lock_);
    loaders_.push_back(std::move(loader));
    ClaimNamesLocked(loaders_.size() - 1);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Tolvane::ClaimNamesLocked(std::size_t position) {
  if (!ownersComplete_) return;
  try {
    loaders_[position]->VisitMemberNames(
        [this](std::size_t count) { owners_.Reserve(count); },
        [this, position](const std::string& name) {
          owners_.Claim(&name, position);
        });
  } catch (const std::bad_alloc&) {
    // Part of this loader's names are in: the table can no longer answer
    // alone, so look-ups ask every loader again.
    owners_.Clear();
    ownersComplete_ = false;
  }
}

bool Tolvane::ReadManifest(const base::FilePath& directory,
                           std::string* parse_error) {
  const base::FilePath path = directory.Append(base::StringPiece(kManifestFileName));
  std::string content;
  if (!base::PathExists(path) || !base::ReadFileToString(path, &content))
    return true;
  ManifestDocument document = ParseManifestDocument(content);
  if (!document.parsed) {
    *parse_error = std::move(document.error);
    return false;
  }
  for (ManifestEntry& entry : document.entries) {
    if (entry.name == "uid") uid_ = entry.text;
    else if (entry.name == "name") name_ = entry.text;
    else if (entry.name == "version") version_ = entry.text;
    manifestTable_[std::move(entry.name)] = std::move(entry.text);
  }
  return true;
}

}  // namespace tolvane
