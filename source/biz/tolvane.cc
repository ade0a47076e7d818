#include "biz/tolvane.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "biz/listed_name.h"
#include "biz/result_messages.h"
#include "biz/signature_prefetcher.h"
#include "sign/manifest_document.h"
#include "sign/sign_list.h"

namespace tolvane {
namespace {

constexpr char kManifestFileName[] = "Manifest.xml";
constexpr char kSignListFileName[] = "SIGN.json";
using messages::kGetSignJsonContextFail;
using messages::kGetSignJsonFileFail;
using messages::kGetTarFileFail;
using messages::kInitLoaderTarFail;
using messages::kManifestTooLarge;
using messages::kPackageFileNotFind;
using messages::kParseManifestFail;
using messages::kParseSignJsonFail;
using messages::kRootPathIsNot;
using messages::kRSASignVerifyFail;
using messages::kTarPackageNotFind;

OpResult Failure(int32_t code, std::string message) {
  OpResult result;
  result.code = code;
  result.message = std::move(message);
  return result;
}

// What went wrong in a load, a step at a time.
enum class LoadFault {
  kRootPathMissing,     // + the root path
  kSignListMissing,
  kSignListUnreadable,  // also: larger than a signature list may be
  kSignListMalformed,
  kListedFileMissing,   // + the listed name
  kSignatureInvalid,    // + the listed name
  kManifestMalformed,   // + the reason
  kArchiveUnusable,     // + the listed name
};

// The one place where a load's faults become the codes and messages hosts
// see: every load fault is code 5 with its phrase, then `detail` (a name, a
// path or a reason) directly behind it.
OpResult LoadFailure(LoadFault fault, const std::string& detail = std::string()) {
  const char* phrase = "";
  switch (fault) {
    case LoadFault::kRootPathMissing: phrase = kRootPathIsNot; break;
    case LoadFault::kSignListMissing: phrase = kGetSignJsonFileFail; break;
    case LoadFault::kSignListUnreadable: phrase = kGetSignJsonContextFail; break;
    case LoadFault::kSignListMalformed: phrase = kParseSignJsonFail; break;
    case LoadFault::kListedFileMissing: phrase = kGetTarFileFail; break;
    case LoadFault::kSignatureInvalid: phrase = kRSASignVerifyFail; break;
    case LoadFault::kManifestMalformed: phrase = kParseManifestFail; break;
    case LoadFault::kArchiveUnusable: phrase = kInitLoaderTarFail; break;
  }
  return Failure(kResultPackageFailure, phrase + detail);
}

bool IsManifestName(const base::WideString& name) {
  return name == BASE_WIDE("Manifest.xml");
}

bool IsArchiveName(const base::WideString& name) {
  return name.find(BASE_WIDE(".tar")) != base::WideString::npos;
}

// Member paths up to this long are converted for a fetch on the stack.
constexpr std::size_t kStackNameBytes = 128;

// Copies `wide` into `out` when it is ASCII and fits; its UTF-8 form is then
// the same units as bytes. False, with `out` of no use, otherwise.
bool AsciiInto(const base::WideString& wide, char (&out)[kStackNameBytes]) {
  if (wide.size() > kStackNameBytes) return false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0x80) return false;
    out[i] = static_cast<char>(unit);
  }
  return true;
}

// Packages of up to this many archives ask their loaders in turn: each
// answers with one probe, and the owner table's memory would outweigh it.
constexpr std::size_t kLoadersAskedInTurn = 4;

ListedFileUse UseOf(const base::WideString& name) {
  if (IsManifestName(name)) return ListedFileUse::kManifest;
  if (IsArchiveName(name)) return ListedFileUse::kArchive;
  return ListedFileUse::kPlain;
}

// The checks of the load's walk, in its order. A name the walk never checks
// (one that would leave the package) gets an empty entry, so that its file
// is never read.
std::vector<std::optional<ListedFile>> ListedChecks(
    const base::FilePath& directory, const SignList& list) {
  std::vector<std::optional<ListedFile>> checks;
  checks.reserve(list.size());
  for (const auto& [name, signature] : list) {
    if (IsSafeListedName(name)) {
      checks.push_back(ListedFile{directory.Append(name),
                                  base::SysWideToUTF8(signature), UseOf(name)});
    } else {
      checks.emplace_back();
    }
  }
  return checks;
}

}  // namespace

Tolvane::Tolvane() = default;

Tolvane::~Tolvane() {
  // Replies still under way are dropped, even by a loader that a read on
  // another thread keeps past this.
  base::AutoExclusiveLock hold(lock_);
  for (const auto& loader : loaders_) loader->Stop();
}

bool Tolvane::SetRootPath(const base::WideString& root_path) {
  rootPath_ = root_path;
  return false;
}

void Tolvane::SetVerifySign(bool verify) { verifySign_ = verify; }

bool Tolvane::IsVerifySign() { return verifySign_; }

bool Tolvane::SetOption(PackageOption option, int64_t value) {
  switch (option) {
    case PackageOption::kTrustedFilesOnly:
      if (value != 0 && value != 1) return false;
      trustedFilesOnly_ = value == 1;
      return true;
    case PackageOption::kMaxArchives:
      if (value < 1) return false;
      maxArchives_ = value;
      return true;
  }
  return false;
}

int64_t Tolvane::GetOption(PackageOption option) {
  switch (option) {
    case PackageOption::kTrustedFilesOnly:
      return trustedFilesOnly_ ? 1 : 0;
    case PackageOption::kMaxArchives:
      return maxArchives_;
  }
  return -1;
}

std::string Tolvane::GetUid() { return uid_; }
std::string Tolvane::GetName() { return name_; }
std::string Tolvane::GetVersion() { return version_; }

void Tolvane::GetManifestValue(const std::string& name, std::string& output) {
  const auto it = manifestTable_.find(name);
  if (it != manifestTable_.end()) output = it->second;
}

std::shared_ptr<CTarLoader> Tolvane::FindLoader(const HashedName& name) {
  // Shared: look-ups from many threads (and an asynchronous fetch among
  // synchronous reads) do not wait for one another.
  base::AutoSharedLock hold(lock_);
  const std::shared_ptr<CTarLoader>* loader = FindLoaderLocked(name);
  return loader ? *loader : nullptr;
}

const std::shared_ptr<CTarLoader>* Tolvane::FindLoaderLocked(
    const HashedName& name, const TarEntry** found) {
  if (found != nullptr) *found = nullptr;
  if (OwnersAnswerLocked()) {
    const std::size_t owner = owners_.OwnerOf(name);
    return owner == MemberOwnerTable::kNone ? nullptr : &loaders_[owner];
  }
  for (const auto& loader : loaders_) {
    if (const TarEntry* entry = loader->FindListedMember(name)) {
      if (found != nullptr) *found = entry;
      return &loader;
    }
  }
  return nullptr;
}

void Tolvane::PrefetchLookUpLocked(const HashedName& name) {
  if (OwnersAnswerLocked()) {
    owners_.Prefetch(name);
    return;
  }
  for (const auto& loader : loaders_) loader->PrefetchListedMember(name);
}

bool Tolvane::OwnersAnswerLocked() const {
  return ownersComplete_ && ownersClaimed_ == loaders_.size() &&
         ownersClaimed_ > 0;
}

std::size_t Tolvane::QueuedReplyCountForTesting() {
  base::AutoSharedLock hold(lock_);
  std::size_t count = 0;
  for (const auto& loader : loaders_)
    count += loader->QueuedReplyCountForTesting();
  return count;
}

bool Tolvane::HasFile(const base::WideString& member_path) {
  const std::string name = base::SysWideToUTF8(member_path);
  return FindLoader(HashedName(name)) != nullptr;
}

OpResult Tolvane::SyncGetContext(const base::WideString& member_path,
                                 std::string& output) {
  const std::string name = base::SysWideToUTF8(member_path);
  // Holding the reference keeps the loader alive through the read even if
  // Unload empties the list meanwhile.
  const std::shared_ptr<CTarLoader> loader = FindLoader(HashedName(name));
  if (!loader) return Failure(kResultPackageFailure, kTarPackageNotFind);
  // This read's own record: GetLastResult could already tell of a read that
  // ran on another thread in between.
  OpResult outcome;
  if (!loader->SyncGetContext(name, output, &outcome)) return outcome;
  return OpResult();
}

// One fetch from the calling thread to the reply: the member's name and the
// host's callback in one allocation, with no reference to the package (the
// loader drops the reply once it stops, which the package's Unload and
// destruction do). The reply goes through OnContextReply.
class Tolvane::PackageFetch final : public ContextRequest {
 public:
  PackageFetch(std::string_view name, ContextCallback callback)
      : ContextRequest(name), callback_(std::move(callback)) {}
  PackageFetch(std::string_view name, OwnedContextCallback callback)
      : ContextRequest(name), ownedCallback_(std::move(callback)) {}

  bool WantsReply() const override {
    return !callback_.is_null() || !ownedCallback_.is_null();
  }
  void Reply(OpResult result, std::string bytes) override {
    if (!ownedCallback_.is_null()) {
      OnContextReply(std::move(ownedCallback_), std::move(result),
                     std::move(bytes));
    } else {
      OnContextReply(callback_, std::move(result), bytes);
    }
  }

 private:
  // One of the two is set (or neither: no reply).
  ContextCallback callback_;
  OwnedContextCallback ownedCallback_;
};

template <typename Callback>
void Tolvane::Fetch(std::string_view utf8_name, Callback callback) {
  const HashedName name(utf8_name);
  std::unique_ptr<PackageFetch> request;
  {
    base::AutoSharedLock hold(lock_);
    // The request is made while the look-up's first memory accesses are
    // under way: most fetches find their member.
    PrefetchLookUpLocked(name);
    request = std::make_unique<PackageFetch>(utf8_name, std::move(callback));
    const TarEntry* found = nullptr;
    if (const std::shared_ptr<CTarLoader>* loader = FindLoaderLocked(name, &found)) {
      // Queued under the hold, which keeps the loader in the list and
      // running: Unload stops loaders only under an exclusive hold. So no
      // owning reference to the loader is taken. The worker reads the entry
      // found here without looking the name up again.
      (*loader)->GetContext(std::move(request), found);
      return;
    }
  }
  // No loader holds it. The package is here, so the callback runs now,
  // with no lock held.
  if (request->WantsReply()) {
    request->Reply(Failure(kResultPackageFailure,
                           kPackageFileNotFind + std::string(utf8_name)),
                   std::string());
  }
}

void Tolvane::AsyncGetContext(const base::WideString& member_path,
                              ContextCallback callback) {
  // With a null callback the member is still read, and the reply is spared.
  // Most member paths are short and ASCII: their UTF-8 form is made on the
  // stack, so that the caller's one allocation is the request's.
  char ascii[kStackNameBytes];
  if (AsciiInto(member_path, ascii)) {
    Fetch(std::string_view(ascii, member_path.size()), std::move(callback));
    return;
  }
  Fetch(base::SysWideToUTF8(member_path), std::move(callback));
}

void Tolvane::AsyncGetContextOwned(const std::string& member_name,
                                   OwnedContextCallback callback) {
  Fetch(member_name, std::move(callback));
}

void Tolvane::OnContextReply(const ContextCallback& callback, OpResult result,
                             const std::string& bytes) {
  callback.Run(std::move(result), bytes);
}

void Tolvane::OnContextReply(OwnedContextCallback callback, OpResult result,
                             std::string bytes) {
  std::move(callback).Run(std::move(result), std::move(bytes));
}

void Tolvane::Load(ResultCallback callback) {
  const base::FilePath directory(rootPath_);
  OpResult result;
  if (!base::PathExists(directory)) {
    result = LoadFailure(LoadFault::kRootPathMissing,
                         base::SysWideToUTF8(rootPath_));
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
    return LoadFailure(LoadFault::kSignListMissing);
  std::string content;
  if (ReadWholeFile(OpenListedFile(sign_path), kMaxSignListLength, &content) !=
      BoundedRead::kOk)
    return LoadFailure(LoadFault::kSignListUnreadable);
  const SignListDocument document = ParseSignListDocument(content);
  // A list that does not parse is a broken package, not an empty one.
  if (!document.isObject) return LoadFailure(LoadFault::kSignListMalformed);

  // Other cores check files ahead of the walk; the walk still takes each
  // result in list order, so what it reports and where it stops are as if it
  // checked every file itself. On one core it does. Leaving this function
  // cancels the checks still running.
  std::optional<SignaturePrefetcher> checks;
  if (verifySign_) {
    auto listed = ListedChecks(directory, document.list);
    const std::size_t helpers = SignaturePrefetcher::HelperCountFor(listed.size());
    SignaturePrefetcher::CheckFunction check = &CheckListedFile;
    if (afterCheck_) {
      check = [hook = afterCheck_](const ListedFile& file,
                                   const std::atomic<bool>* cancel) {
        CheckedFile checked = CheckListedFile(file, cancel);
        hook(file.path);
        return checked;
      };
    }
    checks.emplace(std::move(listed), helpers, std::move(check));
  }
  OpResult result;
  std::size_t position = 0;
  for (const auto& [name, signature] : document.list) {
    const std::size_t index = position++;
    const std::string utf8_name = base::SysWideToUTF8(name);
    // A name that would leave the package counts as a file that is not there.
    if (!IsSafeListedName(name)) {
      result = LoadFailure(LoadFault::kListedFileMissing, utf8_name);
      continue;
    }
    const base::FilePath path = directory.Append(name);
    OpResult used;
    if (verifySign_) {
      CheckedFile checked = checks->Take(index);
      // The check's own open tells that the file is there; only a file it
      // could not open is looked for.
      if (!checked.opened && !base::PathExists(path)) {
        result = LoadFailure(LoadFault::kListedFileMissing, utf8_name);
        continue;
      }
      used = UseCheckedFile(utf8_name, UseOf(name), std::move(checked));
    } else {
      if (!base::PathExists(path)) {
        result = LoadFailure(LoadFault::kListedFileMissing, utf8_name);
        continue;
      }
      used = UseUncheckedFile(utf8_name, UseOf(name), directory, path);
    }
    if (used.code != kResultOk) return used;
  }
  return result;
}

OpResult Tolvane::UseCheckedFile(const std::string& utf8_name,
                                 ListedFileUse use, CheckedFile checked) {
  if (!checked.valid)
    return LoadFailure(LoadFault::kSignatureInvalid, utf8_name);
  if (use == ListedFileUse::kManifest) {
    std::string parse_error = kManifestTooLarge;
    if (checked.contentTooLarge || !ApplyManifest(checked.content, &parse_error))
      return LoadFailure(LoadFault::kManifestMalformed, parse_error);
  } else if (use == ListedFileUse::kArchive) {
    try {
      auto loader = std::make_shared<CTarLoader>();
      if (!loader->Init(std::move(checked.file), checked.checkedLength,
                        std::move(*checked.scanner)))
        return LoadFailure(LoadFault::kArchiveUnusable, utf8_name);
      AppendLoader(std::move(loader));
    } catch (const std::bad_alloc&) {
      // Running out of memory fails this archive like one that does not
      // open; no exception may leave Load.
      return LoadFailure(LoadFault::kArchiveUnusable, utf8_name);
    }
  }
  return OpResult();
}

OpResult Tolvane::UseUncheckedFile(const std::string& utf8_name,
                                   ListedFileUse use,
                                   const base::FilePath& directory,
                                   const base::FilePath& path) {
  if (use == ListedFileUse::kManifest) {
    std::string parse_error;
    if (!ReadManifest(directory, &parse_error))
      return LoadFailure(LoadFault::kManifestMalformed, parse_error);
  } else if (use == ListedFileUse::kArchive && !AddArchive(path)) {
    return LoadFailure(LoadFault::kArchiveUnusable, utf8_name);
  }
  return OpResult();
}

void Tolvane::Unload(ResultCallback callback) {
  {
    base::AutoExclusiveLock hold(lock_);
    // The table reads its names from the loaders: it goes first.
    owners_.Clear();
    ownersClaimed_ = 0;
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
    if (!loader->Init(OpenListedFile(archive_path))) return false;
    AppendLoader(std::move(loader));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void Tolvane::AppendLoader(std::shared_ptr<CTarLoader> loader) {
  base::AutoExclusiveLock hold(lock_);
  loaders_.push_back(std::move(loader));
  ClaimNamesLocked();
}

void Tolvane::ClaimNamesLocked() {
  if (!ownersComplete_ || loaders_.size() <= kLoadersAskedInTurn) return;
  try {
    for (; ownersClaimed_ < loaders_.size(); ++ownersClaimed_)
      owners_.ClaimAll(ownersClaimed_);
  } catch (const std::bad_alloc&) {
    // Part of a loader's names are in: the table can no longer answer
    // alone, so look-ups ask every loader again.
    owners_.Clear();
    ownersClaimed_ = 0;
    ownersComplete_ = false;
  }
}

std::size_t Tolvane::MemberTableOverheadBytes() {
  base::AutoSharedLock hold(lock_);
  std::size_t bytes = owners_.OverheadBytes();
  for (const auto& loader : loaders_) bytes += loader->IndexOverheadBytes();
  return bytes;
}

bool Tolvane::ReadManifest(const base::FilePath& directory,
                           std::string* parse_error) {
  const base::FilePath path = directory.Append(base::StringPiece(kManifestFileName));
  if (!base::PathExists(path)) return true;
  std::string content;
  switch (ReadWholeFile(OpenListedFile(path), kMaxManifestLength, &content)) {
    case BoundedRead::kOk:
      return ApplyManifest(content, parse_error);
    case BoundedRead::kTooLarge:
      *parse_error = kManifestTooLarge;
      return false;
    case BoundedRead::kFailed:
      return true;  // Unreadable: nothing changes.
  }
  return true;
}

bool Tolvane::ApplyManifest(const std::string& content,
                            std::string* parse_error) {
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
