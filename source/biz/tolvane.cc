#include "biz/tolvane.h"

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/file_trust_check.h"
#include "base/file_util.h"
#include "base/utf_string_conversions.h"
#include "biz/catalog_load.h"
#include "biz/listed_name.h"
#include "biz/result_messages.h"
#include "biz/signature_prefetcher.h"
#include "sign/catalog_format.h"
#include "sign/manifest_document.h"
#include "sign/sign_list_index.h"

namespace tolvane {
namespace {

constexpr char kSignListFileName[] = "SIGN.json";
using messages::kGetSignJsonContextFail;
using messages::kGetSignJsonFileFail;
using messages::kGetTarFileFail;
using messages::kInitLoaderTarFail;
using messages::kManifestTooLarge;
using messages::kOutOfMemory;
using messages::kPackageFileNotFind;
using messages::kParseManifestFail;
using messages::kParseSignJsonFail;
using messages::kRootPathIsNot;
using messages::kRSASignVerifyFail;
using messages::kTarPackageNotFind;
using messages::kWritableByOtherUsersFail;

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
  kArchiveUnusable,     // + the listed name (also: one archive too many)
  kWritableByOthers,    // + the file's name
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
    case LoadFault::kWritableByOthers: phrase = kWritableByOtherUsersFail; break;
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

// The result of any call that ran out of memory. The phrase fits a string's
// own storage: making it allocates nothing.
OpResult OutOfMemory() { return Failure(kResultPackageFailure, kOutOfMemory); }

ListedFileUse UseOf(const base::WideString& name) {
  if (IsManifestName(name)) return ListedFileUse::kManifest;
  if (IsArchiveName(name)) return ListedFileUse::kArchive;
  return ListedFileUse::kPlain;
}

// The place of the first archive past the `allowed` ones the list may name
// (the walk stops there, and nothing from there on is opened), or the list's
// size. ".tar" in a name's bytes is ".tar" in its UTF-16 form.
std::size_t FirstArchiveOverCap(const SignListIndex& list, int64_t allowed) {
  int64_t archives = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list.NameAt(i).find(".tar") == std::string_view::npos) continue;
    if (!OpenableName(list.NameAt(i))) continue;
    if (++archives > allowed) return i;
  }
  return list.size();
}

}  // namespace

Tolvane::Tolvane() = default;

Tolvane::~Tolvane() {
  // Replies still under way are dropped, even by a loader that a read on
  // another thread keeps past this.
  StopLoaders(TakeLoaders());
}

std::vector<std::shared_ptr<CTarLoader>> Tolvane::TakeLoaders() {
  base::AutoExclusiveLock hold(lock_);
  // The table reads its names from the loaders: it goes first.
  owners_.Clear();
  ownersClaimed_ = 0;
  ownersComplete_ = true;
  return std::exchange(loaders_, {});
}

void Tolvane::StopLoaders(const std::vector<std::shared_ptr<CTarLoader>>& loaders) {
  // Outside the lock: stopping releases the requests still queued, and a
  // host's notice of that may call into this package.
  for (const auto& loader : loaders) loader->Stop();
}

bool Tolvane::SetRootPath(const base::WideString& root_path) {
  try {
    rootPath_ = root_path;
  } catch (const std::bad_alloc&) {
    // No path rather than the last one: the next Load reports it.
    rootPath_.clear();
  }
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
    case PackageOption::kRequireCatalog:
      if (value != 0 && value != 1) return false;
      requireCatalog_ = value == 1;
      return true;
    case PackageOption::kLowestSequence:
      if (value < 0) return false;
      lowestSequence_ = static_cast<uint64_t>(value);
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
    case PackageOption::kRequireCatalog:
      return requireCatalog_ ? 1 : 0;
    case PackageOption::kLowestSequence:
      return static_cast<int64_t>(lowestSequence_);
  }
  return -1;
}

namespace {

// A copy of `text`, or an empty text where memory for it ran out.
std::string CopyOrEmpty(const std::string& text) {
  try {
    return text;
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

}  // namespace

std::string Tolvane::GetUid() { return CopyOrEmpty(uid_); }
std::string Tolvane::GetName() { return CopyOrEmpty(name_); }
std::string Tolvane::GetVersion() { return CopyOrEmpty(version_); }

void Tolvane::GetManifestValue(const std::string& name, std::string& output) {
  const auto it = manifestTable_.find(name);
  if (it == manifestTable_.end()) return;
  try {
    output = it->second;
  } catch (const std::bad_alloc&) {
    // A string keeps its value when an assignment to it fails.
  }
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
  try {
    const std::string name = base::SysWideToUTF8(member_path);
    return FindLoader(HashedName(name)) != nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

OpResult Tolvane::SyncGetContext(const base::WideString& member_path,
                                 std::string& output) {
  try {
    const std::string name = base::SysWideToUTF8(member_path);
    // Holding the reference keeps the loader alive through the read even if
    // Unload empties the list meanwhile.
    const std::shared_ptr<CTarLoader> loader = FindLoader(HashedName(name));
    if (!loader) return Failure(kResultPackageFailure, kTarPackageNotFind);
    // This read's own record: GetLastResult could already tell of a read
    // that ran on another thread in between.
    OpResult outcome;
    if (!loader->SyncGetContext(name, output, &outcome)) return outcome;
    return OpResult();
  } catch (const std::bad_alloc&) {
    // `output` is as it was: reads fill a string of their own first.
    return OutOfMemory();
  }
}

// One fetch from the calling thread to the reply: the member's name and the
// host's callback in one allocation, with no reference to the package (the
// loader drops the reply once it stops, which the package's Unload and
// destruction do). The reply goes through OnContextReply. The callback is
// taken only once the request is made, so that a request that cannot be
// made leaves it to its caller.
class Tolvane::PackageFetch final : public ContextRequest {
 public:
  PackageFetch(std::string_view name, ContextCallback&& callback)
      : ContextRequest(name), callback_(std::move(callback)) {}
  PackageFetch(std::string_view name, OwnedContextCallback&& callback)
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

namespace {

// Answers a fetch at once, on the calling thread.
void ReplyNow(ContextCallback& callback, OpResult result) {
  if (!callback.is_null()) callback.Run(std::move(result), std::string());
}
void ReplyNow(OwnedContextCallback& callback, OpResult result) {
  if (!callback.is_null()) std::move(callback).Run(std::move(result), std::string());
}

}  // namespace

template <typename Callback>
void Tolvane::Fetch(std::string_view utf8_name, Callback callback) {
  const HashedName name(utf8_name);
  std::unique_ptr<ContextRequest> request;
  bool out_of_memory = false;
  {
    base::AutoSharedLock hold(lock_);
    // The request is made while the look-up's first memory accesses are
    // under way: most fetches find their member.
    PrefetchLookUpLocked(name);
    try {
      request = std::make_unique<PackageFetch>(utf8_name, std::move(callback));
    } catch (const std::bad_alloc&) {
      // `callback` is still here, and hears of it below.
    }
    const TarEntry* found = nullptr;
    if (request) {
      if (const std::shared_ptr<CTarLoader>* loader = FindLoaderLocked(name, &found)) {
        // Queued under the hold, which keeps the loader in the list and
        // running: Unload stops loaders only under an exclusive hold. So no
        // owning reference to the loader is taken. The worker reads the
        // entry found here without looking the name up again.
        request = (*loader)->GetContext(std::move(request), found);
        if (!request) return;
        out_of_memory = true;  // Given back unqueued.
      }
    }
  }
  // Not queued. The package is here, so the callback runs now, with no
  // lock held.
  if (!request) {
    ReplyNow(callback, OutOfMemory());
    return;
  }
  if (!request->WantsReply()) return;
  OpResult result = OutOfMemory();
  if (!out_of_memory) {
    try {
      result = Failure(kResultPackageFailure,
                       kPackageFileNotFind + std::string(utf8_name));
    } catch (const std::bad_alloc&) {
      // No memory for the message: "out of memory" says why instead.
    }
  }
  request->Reply(std::move(result), std::string());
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
  std::string name;
  try {
    name = base::SysWideToUTF8(member_path);
  } catch (const std::bad_alloc&) {
    ReplyNow(callback, OutOfMemory());
    return;
  }
  Fetch(name, std::move(callback));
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
  OpResult result;
  try {
    const base::FilePath directory(rootPath_);
    if (!base::PathExists(directory)) {
      result = LoadFailure(LoadFault::kRootPathMissing,
                           base::SysWideToUTF8(rootPath_));
    } else {
      result = LoadPackage(directory);
    }
  } catch (const std::bad_alloc&) {
    // What was loaded before stays, as after any failed load.
    result = OutOfMemory();
  } catch (const std::length_error&) {
    result = OutOfMemory();
  }
  // Last: the host's callback may release this package.
  if (!callback.is_null()) callback.Run(std::move(result));
}

OpResult Tolvane::LoadPackage(const base::FilePath& directory) {
  std::unique_ptr<const base::FileTrustCheck> trust;
  if (trustedFilesOnly_) trust = std::make_unique<base::FileTrustCheck>(directory);
  // A package signed as a whole is one whose folder holds a catalog; any
  // other loads as it always has, unless the host requires a catalog.
  const base::FilePath catalog_path =
      directory.Append(base::StringPiece(kCatalogFileName));
  OpenedFile catalog = OpenListedFile(catalog_path, trust.get());
  if (catalog.fault == OpenFault::kMissing ||
      (catalog.fault == OpenFault::kNotOpened && !base::PathExists(catalog_path))) {
    if (requireCatalog_) return CatalogLoad::CatalogRequired();
    return LoadFromSignList(directory, trust.get());
  }
  if (catalog.fault != OpenFault::kNone)
    return CatalogLoad::CatalogUnusable(catalog.fault == OpenFault::kWritableByOthers);
  return LoadFromCatalog(directory, std::move(catalog.file), trust.get());
}

OpResult Tolvane::ReadSignList(const base::FilePath& directory,
                               const base::FileTrustCheck* trust,
                               SignListIndex* list) {
  const base::FilePath sign_path =
      directory.Append(base::StringPiece(kSignListFileName));
  if (!base::PathExists(sign_path))
    return LoadFailure(LoadFault::kSignListMissing);
  std::string content;
  {
    const OpenedFile sign_file = OpenListedFile(sign_path, trust);
    if (sign_file.fault == OpenFault::kWritableByOthers)
      return LoadFailure(LoadFault::kWritableByOthers, kSignListFileName);
    if (ReadWholeFile(sign_file.file, kMaxSignListLength, &content) !=
        BoundedRead::kOk)
      return LoadFailure(LoadFault::kSignListUnreadable);
  }
  *list = SignListIndex::Parse(std::move(content));
  // A list that does not parse is a broken package, not an empty one.
  if (!list->isObject()) return LoadFailure(LoadFault::kSignListMalformed);
  return OpResult();
}

OpResult Tolvane::LoadFromCatalog(const base::FilePath& directory,
                                  base::File catalog_file,
                                  const base::FileTrustCheck* trust) {
  CatalogLoadRules rules;
  rules.verify = verifySign_;
  rules.trust = trust;
  rules.maxArchives = maxArchives_;
  rules.lowestSequence = lowestSequence_;
  rules.hashCounts = hashCountsForTesting_;
  CatalogLoad load(directory, rules);
  OpResult result = load.ReadCatalog(std::move(catalog_file));
  if (result.code != kResultOk) return result;
  SignListIndex list;
  result = ReadSignList(directory, trust, &list);
  if (result.code != kResultOk) return result;
  CheckedCatalogPackage checked;
  result = load.CheckFiles(list, &checked);
  if (result.code != kResultOk) return result;
  // Every check passed: the package takes all of it, or (a loader without
  // a worker) none.
  std::vector<std::shared_ptr<CTarLoader>> loaders;
  loaders.reserve(checked.archives.size());
  for (CatalogArchive& archive : checked.archives) {
    auto loader = std::make_shared<CTarLoader>();
    if (!loader->Init(std::move(archive.file), archive.length,
                      std::move(archive.index), std::move(archive.tree)))
      return LoadFailure(LoadFault::kArchiveUnusable, archive.name);
    loaders.push_back(std::move(loader));
  }
  AppendLoaders(std::move(loaders));
  if (checked.manifest) ApplyManifestEntries(std::move(*checked.manifest));
  return OpResult();
}

OpResult Tolvane::LoadFromSignList(const base::FilePath& directory,
                                   const base::FileTrustCheck* trust) {
  SignListIndex list;
  const OpResult read = ReadSignList(directory, trust, &list);
  if (read.code != kResultOk) return read;
  // Beyond its archives the list opens nothing: not even the checks ahead
  // of the walk get there.
  const std::size_t over_cap = FirstArchiveOverCap(list, maxArchives_);

  // Other cores check files ahead of the walk; the walk still takes each
  // result in list order, so what it reports and where it stops are as if it
  // checked every file itself. On one core it does. Leaving this function
  // cancels the checks still running.
  std::optional<SignaturePrefetcher> checks;
  if (verifySign_) {
    SignaturePrefetcher::FileSource files =
        [&list, &directory, trust](std::size_t i) -> std::optional<ListedFile> {
      const std::optional<base::WideString> name = OpenableName(list.NameAt(i));
      if (!name) return std::nullopt;
      return ListedFile{directory.Append(*name),
                        WellFormedUTF8(list.SignatureAt(i)), UseOf(*name), trust};
    };
    SignaturePrefetcher::CheckFunction check = &CheckListedFile;
    if (afterCheck_) {
      check = [hook = afterCheck_](const ListedFile& file, CheckControl* control) {
        CheckedFile checked = CheckListedFile(file, control);
        hook(file.path);
        return checked;
      };
    }
    checks.emplace(over_cap, std::move(files),
                   SignaturePrefetcher::HelperCountFor(over_cap), std::move(check),
                   heldAheadBytes_);
  }
  // The last listed file that is not there; its name is the message unless
  // a later failure ends the load.
  std::optional<std::size_t> last_missing;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == over_cap)
      return LoadFailure(LoadFault::kArchiveUnusable, NameForMessage(list.NameAt(i)));
    CheckedFile checked;
    if (checks) {
      checked = checks->Take(i);
      // A name never opened, or one where the check found nothing, is
      // missing: nothing more is made of the name.
      if (checked.fault == OpenFault::kNotTried ||
          checked.fault == OpenFault::kMissing) {
        last_missing = i;
        continue;
      }
    }
    const std::optional<base::WideString> name = OpenableName(list.NameAt(i));
    if (!name) {
      last_missing = i;
      continue;
    }
    const base::FilePath path = directory.Append(*name);
    OpResult used;
    if (checks) {
      // An open that failed otherwise does not say whether the file is there.
      if (checked.fault == OpenFault::kNotOpened && !base::PathExists(path)) {
        last_missing = i;
        continue;
      }
      used = UseCheckedFile(list.NameAt(i), UseOf(*name), std::move(checked));
    } else {
      if (!base::PathExists(path)) {
        last_missing = i;
        continue;
      }
      used = UseUncheckedFile(list.NameAt(i), UseOf(*name), path, trust);
    }
    if (used.code != kResultOk) return used;
  }
  if (last_missing)
    return LoadFailure(LoadFault::kListedFileMissing,
                       NameForMessage(list.NameAt(*last_missing)));
  return OpResult();
}

OpResult Tolvane::UseCheckedFile(std::string_view name, ListedFileUse use,
                                 CheckedFile checked) {
  if (checked.fault == OpenFault::kWritableByOthers)
    return LoadFailure(LoadFault::kWritableByOthers, NameForMessage(name));
  if (!checked.valid)
    return LoadFailure(LoadFault::kSignatureInvalid, NameForMessage(name));
  if (use == ListedFileUse::kManifest) {
    std::string parse_error = kManifestTooLarge;
    if (checked.contentTooLarge || !ApplyManifest(checked.content, &parse_error))
      return LoadFailure(LoadFault::kManifestMalformed, parse_error);
  } else if (use == ListedFileUse::kArchive) {
    try {
      auto loader = std::make_shared<CTarLoader>();
      // A check ahead of the walk may have let the index go: it is made
      // again from the same open file and the bytes that were checked.
      const bool indexed =
          checked.scanner ? loader->Init(std::move(checked.file), checked.checkedLength,
                                         std::move(*checked.scanner))
                          : loader->Init(std::move(checked.file), checked.checkedLength);
      if (!indexed) return LoadFailure(LoadFault::kArchiveUnusable, NameForMessage(name));
      AppendLoader(std::move(loader));
    } catch (const std::bad_alloc&) {
      // An archive whose index cannot be held fails like one that does not
      // open.
      return LoadFailure(LoadFault::kArchiveUnusable, NameForMessage(name));
    }
  }
  return OpResult();
}

OpResult Tolvane::UseUncheckedFile(std::string_view name, ListedFileUse use,
                                   const base::FilePath& path,
                                   const base::FileTrustCheck* trust) {
  if (use == ListedFileUse::kManifest) {
    std::string parse_error;
    switch (ReadManifestFile(path, trust, &parse_error)) {
      case ManifestRead::kRead:
        return OpResult();
      case ManifestRead::kWritableByOthers:
        return LoadFailure(LoadFault::kWritableByOthers, NameForMessage(name));
      case ManifestRead::kMalformed:
        return LoadFailure(LoadFault::kManifestMalformed, parse_error);
    }
  } else if (use == ListedFileUse::kArchive) {
    switch (AddArchive(path, trust)) {
      case OpenFault::kNone:
        break;
      case OpenFault::kWritableByOthers:
        return LoadFailure(LoadFault::kWritableByOthers, NameForMessage(name));
      default:
        return LoadFailure(LoadFault::kArchiveUnusable, NameForMessage(name));
    }
  }
  return OpResult();
}

void Tolvane::Unload(ResultCallback callback) {
  StopLoaders(TakeLoaders());
  if (!callback.is_null()) callback.Run(OpResult());
}

bool Tolvane::AddArchive(const base::FilePath& archive_path) {
  return AddArchive(archive_path, nullptr) == OpenFault::kNone;
}

OpenFault Tolvane::AddArchive(const base::FilePath& archive_path,
                              const base::FileTrustCheck* trust) {
  // Running out of memory fails this archive like one that does not open;
  // no exception may leave Load.
  try {
    OpenedFile opened = OpenListedFile(archive_path, trust);
    if (opened.fault == OpenFault::kWritableByOthers) return opened.fault;
    auto loader = std::make_shared<CTarLoader>();
    if (!loader->Init(std::move(opened.file))) return OpenFault::kUnreadable;
    AppendLoader(std::move(loader));
    return OpenFault::kNone;
  } catch (const std::bad_alloc&) {
    return OpenFault::kUnreadable;
  }
}

void Tolvane::AppendLoader(std::shared_ptr<CTarLoader> loader) {
  base::AutoExclusiveLock hold(lock_);
  loaders_.push_back(std::move(loader));
  ClaimNamesLocked();
}

void Tolvane::AppendLoaders(std::vector<std::shared_ptr<CTarLoader>> loaders) {
  base::AutoExclusiveLock hold(lock_);
  // Room first: either all go in, or (out of memory) none.
  loaders_.reserve(loaders_.size() + loaders.size());
  for (std::shared_ptr<CTarLoader>& loader : loaders)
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
  return ReadManifestFile(directory.Append(base::StringPiece(kManifestFileName)),
                          nullptr, parse_error) == ManifestRead::kRead;
}

Tolvane::ManifestRead Tolvane::ReadManifestFile(const base::FilePath& path,
                                                const base::FileTrustCheck* trust,
                                                std::string* parse_error) {
  const OpenedFile opened = OpenListedFile(path, trust);
  if (opened.fault == OpenFault::kWritableByOthers)
    return ManifestRead::kWritableByOthers;
  // Missing or unreadable: nothing changes.
  if (opened.fault != OpenFault::kNone) return ManifestRead::kRead;
  std::string content;
  switch (ReadWholeFile(opened.file, kMaxManifestLength, &content)) {
    case BoundedRead::kOk:
      return ApplyManifest(content, parse_error) ? ManifestRead::kRead
                                                 : ManifestRead::kMalformed;
    case BoundedRead::kTooLarge:
      *parse_error = kManifestTooLarge;
      return ManifestRead::kMalformed;
    case BoundedRead::kFailed:
      break;
  }
  return ManifestRead::kRead;
}

bool Tolvane::ApplyManifest(const std::string& content,
                            std::string* parse_error) {
  ManifestDocument document = ParseManifestDocument(content);
  if (!document.parsed) {
    *parse_error = std::move(document.error);
    return false;
  }
  ApplyManifestEntries(std::move(document));
  return true;
}

void Tolvane::ApplyManifestEntries(ManifestDocument document) {
  for (ManifestEntry& entry : document.entries) {
    if (entry.name == "uid") uid_ = entry.text;
    else if (entry.name == "name") name_ = entry.text;
    else if (entry.name == "version") version_ = entry.text;
    manifestTable_[std::move(entry.name)] = std::move(entry.text);
  }
}

}  // namespace tolvane
