// SignaturePrefetcher: checks a load's listed files ahead of the load's
// ordered walk, on helper threads, so that the walk finds most results ready
// while it opens archives.
//
// It only computes results; the walk still decides, in list order, what each
// one means, and takes every result in turn, from the first on, until it
// stops. Helpers take files in list order, no further ahead of the walk than
// the look-ahead (twice the threads checking), so the work wasted after a
// failed check stays bounded; only the files in the look-ahead have any
// state here, and each thread checks one file at a time with its own block
// buffers, so memory does not grow with the list. What checks ahead of the
// walk keep for the walk (archives' indexes) is held within a budget: a
// check that would pass it lets its index go, and the walk indexes that
// archive again once it is accepted. The check at the head of the walk may
// hold what it needs.
//
// A result is handed over through its slot of the look-ahead, without a
// lock: the walk waits for one (spinning a moment, then sleeping) only when
// it is still being checked, and helpers sleep only when the look-ahead is
// full. With no helpers (one core) every file is checked on the asking
// thread, in order, when it is asked for, and nothing else is read.
//
// Destruction (the walk has stopped, at a failure or at the end) cancels the
// checks in progress, which stop within one block, and opens no further file.
#ifndef TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_
#define TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/spin_wait.h"
#include "base/thread_annotations.h"
#include "biz/listed_file_check.h"

namespace tolvane {

class SignaturePrefetcher {
 public:
  // Checks one file; CheckListedFile but in tests.
  using CheckFunction = std::function<CheckedFile(const ListedFile&, CheckControl*)>;
  // The check of entry `index` of the list, or none for one that is never
  // checked (nor read). Called on any of the threads, for each entry once.
  using FileSource = std::function<std::optional<ListedFile>(std::size_t index)>;

  // What the checks ahead of the walk may hold in all for the walk. Their
  // indexes grow in steps that can hold twice as much again for a moment,
  // so that with the block buffers of every thread the memory they take
  // stays well within 256 MiB.
  static constexpr std::size_t kHeldAheadBytes = std::size_t{32} << 20;

  // Helpers worth starting for `checks` files on this machine: as many as
  // the cores this process may run on, no more than the files, and at most
  // 15 (the asking thread only waits while they check). Zero on one core or
  // for a single file, which the asking thread checks itself.
  static std::size_t HelperCountFor(std::size_t checks);

  // For the first `count` entries of the list. Starts up to `helpers`
  // threads, fewer if the system refuses some. May throw std::bad_alloc.
  SignaturePrefetcher(std::size_t count, FileSource files, std::size_t helpers,
                      CheckFunction check = &CheckListedFile,
                      std::size_t held_ahead_bytes = kHeldAheadBytes);
  ~SignaturePrefetcher();
  SignaturePrefetcher(const SignaturePrefetcher&) = delete;
  SignaturePrefetcher& operator=(const SignaturePrefetcher&) = delete;

  // The outcome of checking entry `index`, handed over: entries are taken
  // in order, each once, from 0 on. An entry that is never checked gives
  // OpenFault::kNotTried; one past `count` (or passed over) a result that
  // opened nothing.
  CheckedFile Take(std::size_t index);

 private:
  struct Slot;
  class SlotControl;

  void HelperLoop();
  // Claims the next entry for a helper once the look-ahead has room; false
  // when there is none left or the prefetcher is stopping.
  bool ClaimForHelper(base::SpinWait* spin, std::size_t* index);
  // Whether helpers asleep for a full look-ahead are to wake: half of it is
  // free, or nothing is left to claim.
  bool HasRoomForSleepers() const;
  // Checks entry `index` into `*slot`'s control, on the calling thread.
  CheckedFile Run(std::size_t index, Slot* slot);
  // Waits until a helper has put entry `index`'s result into `*slot`.
  void AwaitResult(std::size_t index, Slot* slot);
  Slot& SlotOf(std::size_t index);

  const std::size_t count_;
  const FileSource files_;
  const CheckFunction check_;
  const std::size_t heldAheadLimit_;
  std::size_t lookAhead_ = 1;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<bool> cancel_{false};
  // The next entry anyone may claim, and the entry the walk takes next (the
  // head): entries in between are being checked or wait to be taken.
  std::atomic<std::size_t> claimed_{0};
  std::atomic<std::size_t> head_{0};
  // Bytes the checks not yet taken were let hold while they were ahead of
  // the head (CheckControl::MayHold).
  std::atomic<std::size_t> heldAheadBytes_{0};
  // The entry the walk sleeps for, or SIZE_MAX.
  std::atomic<std::size_t> walkSleepsFor_{SIZE_MAX};
  // Helpers gone to sleep for a full look-ahead since the last wake-up (an
  // upper bound: one that wakes without being woken counts again).
  std::atomic<int> helpersAsleep_{0};
  base::SpinWait walkSpin_;
  base::Lock lock_;
  base::ConditionVariable walkWake_;     // Waited on with lock_.
  base::ConditionVariable helpersWake_;  // Waited on with lock_.
  bool stopping_ GUARDED_BY(lock_) = false;
  // Started by the constructor and joined by the destructor, on the
  // thread that owns the prefetcher.
  std::vector<base::PlatformThread> helpers_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_
