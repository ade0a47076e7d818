// Tolvane: one package object, the implementation of ITolvane.
//
// Owned by the manager alone (one shared reference in its table); the host
// holds plain pointers. `lock_` guards `loaders_` and the owner table, and
// nothing else: shared by look-ups, exclusive for appending and unloading;
// it is taken after the manager lock and before any loader lock. The configuration, identity and manifest fields are written only by
// SetRootPath, SetVerifySign and Load, which the host must not run while
// another operation on this package runs elsewhere.
//
// Asynchronous replies never reach the package: the host's callback travels
// with the request, and the loaders drop the replies they have not
// delivered when they stop, which Unload and the package's destruction do.
#ifndef TOLVANE_SOURCE_BIZ_TOLVANE_H_
#define TOLVANE_SOURCE_BIZ_TOLVANE_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_path.h"
#include "base/file_trust_check.h"
#include "base/lock_impl.h"
#include "base/shared_lock_impl.h"
#include "base/thread_annotations.h"
#include "biz/listed_file_check.h"
#include "biz/member_owner_table.h"
#include "biz/signature_prefetcher.h"
#include "biz/tar_loader.h"
#include "sign/archive_hash_tree.h"
#include "sign/manifest_document.h"
#include "sign/sign_list_index.h"
#include "tolvane/i_tolvane.h"

namespace tolvane {

// A reply that hands the member's bytes over to the callback.
using OwnedContextCallback = base::OnceCallback<void(OpResult, std::string)>;

class Tolvane final : public ITolvane {
 public:
  Tolvane();
  ~Tolvane();
  Tolvane(const Tolvane&) = delete;
  Tolvane& operator=(const Tolvane&) = delete;

  bool SetRootPath(const base::WideString& root_path) override;
  void SetVerifySign(bool verify) override;
  bool IsVerifySign() override;
  void Load(ResultCallback callback) override;
  void Unload(ResultCallback callback) override;
  bool HasFile(const base::WideString& member_path) override;
  void AsyncGetContext(const base::WideString& member_path,
                       ContextCallback callback) override;
  OpResult SyncGetContext(const base::WideString& member_path,
                          std::string& output) override;
  std::string GetUid() override;
  std::string GetName() override;
  std::string GetVersion() override;
  void GetManifestValue(const std::string& name, std::string& output) override;
  bool SetOption(PackageOption option, int64_t value) override;
  int64_t GetOption(PackageOption option) override;

  // Like AsyncGetContext for a UTF-8 member name, with a reply that takes
  // the member's bytes over (no copy on the way). Not found: the callback
  // runs now, on the calling thread, with code 5. Dropped, unrun, when the
  // package or the loader is gone before the reply runs.
  void AsyncGetContextOwned(const std::string& member_name,
                            OwnedContextCallback callback);

  // Opens the archive at `archive_path` with a loader of its own and appends
  // the loader to the list. False, appending nothing, when the loader fails
  // to open or index it.
  bool AddArchive(const base::FilePath& archive_path);

  // Reads "Manifest.xml" from `directory` into the identity and the manifest
  // table. A missing or unreadable file changes nothing and is not an error.
  // False when the file does not parse or is larger than a manifest may be:
  // `*parse_error` then holds the reason and nothing has changed.
  bool ReadManifest(const base::FilePath& directory, std::string* parse_error);

  // Bytes the loaders' indexes and the package's look-up table hold beside
  // the member names.
  std::size_t MemberTableOverheadBytes();

  // Replies its loaders have read and the UI thread has not taken, for
  // tests that hold the UI loop.
  std::size_t QueuedReplyCountForTesting() LOCKS_EXCLUDED(lock_);

  // Tests run `after_check` with a listed file's path as soon as its check
  // has read it (on the thread that checked it), to change the file before
  // the load uses it. Null: none.
  void SetAfterCheckHookForTesting(
      std::function<void(const base::FilePath&)> after_check) {
    afterCheck_ = std::move(after_check);
  }
  // Tests set what checks ahead of the load's walk may hold for it.
  void SetHeldAheadBytesForTesting(std::size_t bytes) { heldAheadBytes_ = bytes; }
  // Tests have the hash trees of catalog packages loaded from now on count
  // their hashes in `*counts` (null: none), which must outlive them.
  void SetHashCountsForTesting(ArchiveHashTree::HashCounts* counts) {
    hashCountsForTesting_ = counts;
  }

 private:
  // Empties the package under its lock and hands its loaders over, for
  // StopLoaders to stop outside it.
  std::vector<std::shared_ptr<CTarLoader>> TakeLoaders();
  static void StopLoaders(const std::vector<std::shared_ptr<CTarLoader>>& loaders);
  // The first loader, in list order, that holds `name`; null if none.
  std::shared_ptr<CTarLoader> FindLoader(const HashedName& name)
      LOCKS_EXCLUDED(lock_);
  // The same as the list's own entry; null if none. `*found` (if given) gets
  // the member's entry in that loader's archive where the look-up met it,
  // else null.
  const std::shared_ptr<CTarLoader>* FindLoaderLocked(
      const HashedName& name, const TarEntry** found = nullptr)
      SHARED_LOCKS_REQUIRED(lock_);
  // Starts loading what FindLoaderLocked reads first for `name`, so that
  // work done in between overlaps those memory accesses.
  void PrefetchLookUpLocked(const HashedName& name)
      SHARED_LOCKS_REQUIRED(lock_);
  // Appends an initialised loader and records its names. Takes `lock_`.
  void AppendLoader(std::shared_ptr<CTarLoader> loader) LOCKS_EXCLUDED(lock_);
  // The same for several: all of them, or none when memory runs out.
  void AppendLoaders(std::vector<std::shared_ptr<CTarLoader>> loaders)
      LOCKS_EXCLUDED(lock_);
  // Records in `owners_` the names of the loaders not yet claimed, once
  // there are enough loaders for the table to pay. Needs `lock_` held
  // exclusively.
  void ClaimNamesLocked() EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // An asynchronous fetch on its way: the request a loader serves, whose
  // reply goes to OnContextReply.
  class PackageFetch;
  // Queues the read of `name` with the first loader that holds it, in a
  // PackageFetch for `callback`; runs `callback` at once with code 5 when
  // none does.
  template <typename Callback>
  void Fetch(std::string_view name, Callback callback) LOCKS_EXCLUDED(lock_);
  bool OwnersAnswerLocked() const SHARED_LOCKS_REQUIRED(lock_);
  // Loads the package in `directory` (which exists): from its catalog when
  // it has one, else from "SIGN.json" alone. Files are judged by `trust`
  // (null: any file).
  OpResult LoadPackage(const base::FilePath& directory);
  OpResult LoadFromCatalog(const base::FilePath& directory, base::File catalog,
                           const base::FileTrustCheck* trust);
  OpResult LoadFromSignList(const base::FilePath& directory,
                            const base::FileTrustCheck* trust);
  // Reads and parses "SIGN.json" of `directory` into `*list`; code 0 to go
  // on.
  static OpResult ReadSignList(const base::FilePath& directory,
                               const base::FileTrustCheck* trust,
                               SignListIndex* list);
  // Uses one listed file that exists, named `name` in the list, through what
  // its check read (checks on) or through one open of its own, judged by
  // `trust` unless that is null (checks off). The result is the load's
  // failure, or code 0 to go on.
  OpResult UseCheckedFile(std::string_view name, ListedFileUse use,
                          CheckedFile checked);
  OpResult UseUncheckedFile(std::string_view name, ListedFileUse use,
                            const base::FilePath& path,
                            const base::FileTrustCheck* trust);
  // AddArchive for a file judged by `trust` (null: any): kNone when the
  // loader was appended, kWritableByOthers for a file the trust refuses so,
  // kUnreadable for any other failure.
  OpenFault AddArchive(const base::FilePath& archive_path,
                       const base::FileTrustCheck* trust);
  enum class ManifestRead { kRead, kMalformed, kWritableByOthers };
  // Reads the manifest at `path`, judged by `trust` (null: any file), into
  // the identity and the table. A missing or unreadable file changes
  // nothing and counts as read; kMalformed sets `*parse_error`.
  ManifestRead ReadManifestFile(const base::FilePath& path,
                                const base::FileTrustCheck* trust,
                                std::string* parse_error);
  // Parses `content` as the manifest into the identity and the table.
  bool ApplyManifest(const std::string& content, std::string* parse_error);
  void ApplyManifestEntries(ManifestDocument document);
  // Relays an asynchronous reply to the host. Static, so that nothing of
  // the package can be reached from there: the package may be gone (its
  // loaders dropped the replies then), and the host's callback may release
  // it.
  static void OnContextReply(const ContextCallback& callback, OpResult result,
                             const std::string& bytes);
  // The same for a callback that takes the bytes over.
  static void OnContextReply(OwnedContextCallback callback, OpResult result,
                             std::string bytes);

  // The configuration, identity and manifest fields are guarded by the
  // host's calling rules (see the class comment), not by a lock.
  bool verifySign_ = true;
  bool trustedFilesOnly_ = true;
  int64_t maxArchives_ = kDefaultMaxArchives;
  bool requireCatalog_ = false;
  uint64_t lowestSequence_ = 0;
  base::WideString rootPath_;
  // A reader-writer lock: look-ups share it, Load's appends and Unload
  // hold it alone.
  base::SharedLock lock_;
  std::vector<std::shared_ptr<CTarLoader>> loaders_ GUARDED_BY(lock_);
  // Which loader serves each name, so that a look-up in a package of many
  // archives need not ask every loader in turn. `ownersClaimed_` loaders
  // are recorded in it. Without memory for it, `ownersComplete_` goes false
  // and look-ups ask the loaders until the next Unload.
  MemberOwnerTable owners_ GUARDED_BY(lock_){&loaders_};
  std::size_t ownersClaimed_ GUARDED_BY(lock_) = 0;
  bool ownersComplete_ GUARDED_BY(lock_) = true;
  std::string uid_;
  std::string name_;
  std::string version_;
  std::map<std::string, std::string> manifestTable_;
  std::function<void(const base::FilePath&)> afterCheck_;
  std::size_t heldAheadBytes_ = SignaturePrefetcher::kHeldAheadBytes;
  ArchiveHashTree::HashCounts* hashCountsForTesting_ = nullptr;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_TOLVANE_H_
