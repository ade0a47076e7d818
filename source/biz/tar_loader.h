// CTarLoader: one tar archive of a loaded package, with its own worker
// thread, lock and record of its latest outcome.
//
// Owned by the package through shared references (a synchronous read holds
// one more for its duration). Posted tasks hold only weak references, so work
// of a destroyed loader is dropped and its callback is not run.
//
// Threads: Init, HasFile, SyncGetContext, GetLastResult, GetContext and Stop
// run on the caller's thread, from any threads at once. `archiveLock_` guards
// `archive_`: shared by look-ups and reads (positional, so they may overlap),
// exclusive only for Init's open and Stop's close, so nothing a read or a
// reply waits for is installed while the archive serves. `lock_` guards
// `lastResult_` and is taken only to update or copy it, never with
// `archiveLock_` held. The queue of asynchronous requests takes no lock: a
// request is linked in with one atomic exchange, and the worker takes the
// queue whole. The reply queue's lock is held only to add a reply or take
// them all. No lock is held while waiting for the worker, posting a task or
// running a callback, and the loader takes no other lock of the system.
//
// Asynchronous reads: GetContext queues the request on the loader, and the
// worker serves the queue in order: it reads each member and queues the
// reply for the host's UI message loop, where the request gets the read's
// own outcome, in the same order. The worker is woken by a task posted only
// when the queue was idle, and serves what is queued until the queue is
// empty and stays so for a moment (base::SpinWait); replies go to the UI
// loop in batches, one task for all that wait, which the loop still counts
// and quits between reply by reply. Replies whose task the UI loop
// discards unrun (Shutdown) are dropped, their requests destroyed
// unanswered, and later replies come as usual.
// So a stream of requests costs one queue insertion each way and no task of
// its own. A request without a reply still has the read done (and the last
// result updated); no reply is queued. GetContext before Init or after Stop
// drops the request: it is destroyed at once, unanswered. Stop drops the
// requests still queued, and the replies not yet delivered: none reaches
// its request after Stop, so requests need hold no reference to whoever
// made them.
#ifndef TOLVANE_SOURCE_BIZ_TAR_LOADER_H_
#define TOLVANE_SOURCE_BIZ_TAR_LOADER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/callback.h"
#include "base/file.h"
#include "base/file_path.h"
#include "base/lock_impl.h"
#include "base/shared_lock_impl.h"
#include "base/spin_wait.h"
#include "base/task_runner.h"
#include "base/thread.h"
#include "base/thread_annotations.h"
#include "base/weak_ptr.h"
#include "biz/context_request.h"
#include "tar/tar_archive.h"
#include "tar/tar_scanner.h"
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

  // Starts the worker and opens and indexes the archive at `archive_path`
  // (regular files only). False, with the last result 3 and an empty
  // message, when the archive cannot be opened or indexed, or no worker
  // thread can be started.
  bool Init(const base::FilePath& archive_path);
  // The same for a file the caller opened; the loader takes it over.
  bool Init(base::File file);
  // The same for a file whose first `checked_length` bytes `scanner` has
  // scanned as they were read for the file's signature check: the loader
  // serves from that file and those bytes only.
  bool Init(base::File file, int64_t checked_length, TarScanner scanner);
  // The same, indexing those first `checked_length` bytes anew from the file.
  bool Init(base::File file, int64_t checked_length);
  // The same for an archive of `length` bytes whose index was made
  // elsewhere (a catalog's): with `reader`, every read goes through it and
  // serves only bytes it checked; a read it refuses fails with the member's
  // name and the reason.
  bool Init(base::File file, int64_t length, std::unique_ptr<TarIndex> index,
            std::unique_ptr<const CheckedMemberReader> reader);
  // Whether the archive holds a member of exactly `name`.
  bool HasFile(std::string_view name);
  // The entry of `name`, or null, without the archive's lock, for the
  // package, which holds its own lock around its loaders: between Init and
  // Stop (which the package calls only under that lock, exclusively) the
  // index does not change. Reads the look-up table and the name, not the
  // entry.
  const TarEntry* FindListedMember(const HashedName& name) const
      NO_THREAD_SAFETY_ANALYSIS;
  // Starts loading what HoldsListedMember reads first, under the same rule.
  void PrefetchListedMember(const HashedName& name) const
      NO_THREAD_SAFETY_ANALYSIS;
  // The number of members HasFile holds, and the name of each by its place.
  // Between Init and Stop the index does not change, so the names are read
  // without a lock and stay where they are until Stop.
  std::size_t MemberCount() const NO_THREAD_SAFETY_ANALYSIS;
  std::string_view MemberNameAt(std::size_t position) const
      NO_THREAD_SAFETY_ANALYSIS;
  // Replaces `output` with the member's bytes. False, leaving `output`
  // untouched, when there is no such member ("not find" + name + "file"),
  // its bytes do not pass the archive's checked reader ("verify member
  // fail" + name + the reason) or it cannot be read otherwise ("dataoutput
  // is null"); the last result says which.
  bool SyncGetContext(const std::string& name, std::string& output);
  // As above, and copies this read's own result record to `*outcome`, taken
  // under the same lock: GetLastResult afterwards may already report a read
  // that another thread or the worker ran in between.
  bool SyncGetContext(const std::string& name, std::string& output,
                      OpResult* outcome);
  OpResult GetLastResult();
  // Queues an asynchronous read of `name` (copied into the request); true
  // but when memory ran out (the callback is then not run).
  bool GetContext(const std::string& name, ContextCallback callback);
  // Queues `request` (see the class comment). `found`, if not null, is the
  // member's entry as FindListedMember gave it since Init: the worker then
  // reads it without a look-up of its own. It stays valid for the worker,
  // since Stop ends the worker before it closes the archive, and drops the
  // requests still queued. Null; or, when memory ran out before the worker
  // could be woken for it, `request` itself, unqueued, for the caller to
  // answer.
  [[nodiscard]] std::unique_ptr<ContextRequest> GetContext(
      std::unique_ptr<ContextRequest> request, const TarEntry* found = nullptr);
  // Ends the worker (waiting for it; queued reads are discarded, and so are
  // replies not yet delivered) and closes the archive. Always true; a second
  // call changes nothing.
  bool Stop();

  // Bytes the archive's index holds beside the member names, and its
  // checked reader, if any.
  std::size_t IndexOverheadBytes();

  // Replies read and not yet taken by the UI thread. Several wait behind
  // one UI task, so tests that hold the UI loop count them here.
  std::size_t QueuedReplyCountForTesting() const;
  // Tests run `hook` on the worker each time it has found the queue empty
  // and is about to mark it idle, to queue a request in that window. Set
  // before Init.
  void SetBeforeIdleHookForTesting(std::function<void()> hook) {
    beforeIdleForTesting_ = std::move(hook);
  }

 private:
  bool StartWorker();
  // Records Init's outcome as the last result; returns `opened`.
  bool RecordInit(bool opened) LOCKS_EXCLUDED(lock_);
  // Reads under a shared hold of `archiveLock_` (the member `found`, or the
  // one it looks up by `name` when that is null), then records the outcome
  // as the last result and copies it to `*outcome` (when not null) under
  // `lock_`.
  bool Read(std::string_view name, const TarEntry* found, std::string& output,
            OpResult* outcome);
  // Runs on the worker: serves the queue until it is empty (or the loader
  // stops), then marks the queue idle.
  void ServeQueue();
  // Waits a moment for requests, where that pays (base::SpinWait), or
  // after a batch of several, by napping; true when some came and the
  // loader is not stopping.
  bool AwaitRequests(bool after_several);
  // Unlinks every queued request, oldest first, into `batch_`.
  void TakeQueued(ContextRequest* newest);
  // Destroys every queued request unserved.
  void DropQueued();
  // Destroys the requests linked from `newest` on, unserved.
  static void DestroyChain(ContextRequest* newest);
  // Reads the member `request` names and queues its reply, if it wants one,
  // handing the replies read to the UI thread when they should go.
  void Serve(std::unique_ptr<ContextRequest> request);
  // Hands the replies read so far to the UI thread.
  void HandOverReplies();
  // Replies waiting for the UI thread, and the pending delivery's hold on
  // them; see tar_loader.cc.
  struct ReplyQueue;
  class DeliveryTicket;
  // Replies read and not yet handed over; see tar_loader.cc.
  struct ReadReplies;
  // Runs on the UI thread: delivers the replies queued when it starts, then
  // posts itself again if more came meanwhile, so that other tasks of the
  // UI loop run between batches. Tells the UI loop each reply as an item of
  // its own, and stops after the reply in progress when the loop is asked
  // to quit (base::MessageLoop::QuitRequestedForCurrentTask). The loader may
  // already be gone or be destroyed by a reply it runs: it reaches nothing
  // of the loader but the queue, which it shares.
  static void DeliverContext(base::WeakPtr<CTarLoader> loader,
                             DeliveryTicket ticket);
  // Posts DeliverContext for `replies` to the UI loop. A delivery that the
  // loop refuses, or discards unrun, drops the replies waiting; the next
  // reply posts again.
  static void PostDelivery(base::WeakPtr<CTarLoader> loader,
                           std::shared_ptr<ReplyQueue> replies);

  // Fields are grouped by who writes them, each group on cache lines of
  // its own, so that a request queued by the caller does not make the
  // worker's next read miss, nor a read the caller's next look-up.
  static constexpr std::size_t kCacheLineSize = 64;

  // Read by every look-up and read; written only by Init and Stop.
  TarArchive archive_ GUARDED_BY(archiveLock_);
  base::Thread worker_;
  // The runner of the worker's loop, kept so that a request does not copy
  // it.
  const std::shared_ptr<base::TaskRunner> workerRunner_;
  // The task that runs ServeQueue, bound once (to a weak reference).
  base::RepeatingClosure serveQueue_;
  // Written by the worker and the UI thread; its own allocation.
  const std::shared_ptr<ReplyQueue> replies_;

  // Written by every read.
  alignas(kCacheLineSize) base::SharedLock archiveLock_;
  base::Lock lock_;
  OpResult lastResult_ GUARDED_BY(lock_);
  // Whether `lastResult_` is a success: a successful read after one needs
  // no update, so that reads in a row do not queue up on `lock_`.
  std::atomic<bool> lastWasSuccess_{true};

  // Written by every request.
  // The queued requests, newest first, linked through their `next_`; owned.
  alignas(kCacheLineSize) std::atomic<ContextRequest*> queued_{nullptr};
  // Whether a ServeQueue task is posted or running: requests queued
  // meanwhile are served by it.
  std::atomic<bool> serving_{false};
  // False before the worker starts and from Stop on: requests are dropped.
  std::atomic<bool> accepting_{false};

  // The worker's own.
  // Set by Stop, so that the worker leaves a batch it is serving.
  alignas(kCacheLineSize) std::atomic<bool> stopping_{false};
  // The requests the worker took, oldest first. Worker thread only.
  std::vector<std::unique_ptr<ContextRequest>> batch_;
  // Looks for more requests before the worker goes idle. Worker thread
  // only.
  base::SpinWait idleSpin_;
  std::function<void()> beforeIdleForTesting_;
  // See ReadReplies. Worker thread only, and Stop's once the worker ended.
  const std::unique_ptr<ReadReplies> read_;
  // The source of the weak references that replies travel with, from Init
  // to Stop, whose end invalidates them. Used by the worker; set while it
  // does not run.
  std::unique_ptr<base::WeakPtrFactory<CTarLoader>> deliveryFactory_;
  base::WeakPtrFactory<CTarLoader> weakFactory_{this};
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_TAR_LOADER_H_
