// CTarLoader: one tar archive of a loaded package, with its own worker
// thread, lock and record of its latest outcome.
//
// Owned by the package through shared references (a synchronous read holds
// one more for its duration). Posted tasks hold only weak references, so work
// of a destroyed loader is dropped and its callback is not run.
//
// Threads: Init, HasFile, SyncGetContext, GetLastResult, GetContext and Stop
// run on the caller's thread, from any threads at once. `archiveLock_` guards
// `archive_` and `lookupTable_`: shared by look-ups and reads (positional,
// so they may overlap), exclusive for Init's open, Stop's close and the
// table's arrival. `lock_` guards `lastResult_` and is taken only to update or copy
// it, never with `archiveLock_` held. Neither is held while waiting for the
// worker, posting a task or running a callback, and the loader takes no
// other lock of the system.
//
// Asynchronous reads: GetContext posts the read to the worker, which reads
// the member and posts the reply to the host's UI message loop, where the
// callback runs with the read's own outcome. A null callback still has the
// read done (and the last result updated); no reply is posted. GetContext
// before Init or after Stop drops the request: the worker is not running,
// and the callback is never run.
#ifndef TOLVANE_SOURCE_BIZ_TAR_LOADER_H_
#define TOLVANE_SOURCE_BIZ_TAR_LOADER_H_

#include <cstddef>
#include <functional>
#include <string>

#include "base/file_path.h"
#include "base/lock_impl.h"
#include "base/shared_lock_impl.h"
#include "base/thread.h"
#include "base/weak_ptr.h"
#include "biz/member_lookup_table.h"
#include "tar/tar_archive.h"
#include "tolvane/callbacks.h"
#include "tolvane/op_result.h"

namespace tolvane {

class CTarLoader {
 public:
  static constexpr const char* kWorkerName = "ovrel.tarloader";

  CTarLoader();
  // Stops the worker (waiting for it), invalidates weak references, then
  // closes the archive.
  ~CTarLoader();
  CTarLoader(const CTarLoader&) = delete;
  CTarLoader& operator=(const CTarLoader&) = delete;

  // Starts the worker and opens and indexes the archive (regular files
  // only). False, with the last result 3 and an empty message, when the
  // archive cannot be opened or indexed, or no worker thread can be started.
  bool Init(const base::FilePath& archive_path);
  // Whether the archive holds a member of exactly `name`.
  bool HasFile(const std::string& name);
  // Calls `visit` with the number of members HasFile holds, then with the
  // name of each, under one shared hold of the archive; the names stay
  // where they are until Stop. `visit` must not call back into the loader.
  void VisitMemberNames(
      const std::function<void(std::size_t)>& count,
      const std::function<void(const std::string&)>& visit);
  // Replaces `output` with the member's bytes. False, leaving `output`
  // untouched, when there is no such member ("not find" + name + "file") or
  // it cannot be read ("dataoutput is null"); the last result says which.
  bool SyncGetContext(const std::string& name, std::string& output);
  // As above, and copies this read's own result record to `*outcome`, taken
  // under the same lock: GetLastResult afterwards may already report a read
  // that another thread or the worker ran in between.
  bool SyncGetContext(const std::string& name, std::string& output,
                      OpResult* outcome);
  OpResult GetLastResult();
  // Queues an asynchronous read of `name` (taken over by the request);
  // always true (see the class comment).
  bool GetContext(std::string name, ContextCallback callback);
  // Ends the worker (waiting for it; queued reads are discarded) and closes
  // the archive. Always true; a second call changes nothing.
  bool Stop();

 private:
  // Reads under a shared hold of `archiveLock_`, then records the outcome
  // as the last result and copies it to `*outcome` (when not null) under
  // `lock_`.
  bool Read(const std::string& name, std::string& output, OpResult* outcome);
  // The indexed entry of `name`, or null; needs `archiveLock_` held.
  const TarEntry* FindLocked(const std::string& name) const;
  // On the worker: builds `lookupTable_` from the open archive's index.
  void BuildLookupTable();
  void OnGetContext(std::string name, ContextCallback callback);
  // Touches nothing of the loader: it runs on the UI thread, where the
  // loader may be destroyed by the callback it runs.
  void DeliverContext(ContextCallback callback, OpResult result,
                      std::string bytes);

  OpResult lastResult_;
  TarArchive archive_;
  // Answers look-ups in place of the ordered index once the worker has built
  // it: every read looks its member up.
  MemberLookupTable lookupTable_;
  base::Thread worker_;
  base::internal::LockImpl lock_;
  base::internal::SharedLockImpl archiveLock_;
  base::WeakPtrFactory<CTarLoader> weakFactory_{this};
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_TAR_LOADER_H_
