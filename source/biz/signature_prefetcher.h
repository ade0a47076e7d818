// SignaturePrefetcher: checks a load's listed files ahead of the load's
// ordered walk, on helper threads, so that the walk finds most results ready
// while it opens archives.
//
// It only computes results; the walk still decides, in list order, what each
// one means. Helpers take files in list order, no further ahead of the file
// the walk last asked for than twice the threads checking, so the work wasted
// after a failed check stays bounded; each thread checks one file at a time,
// with one block buffer, so memory does not grow with the list. The thread
// that asks for a result which no one has begun checks it itself, and waits
// for one in progress: with no helpers (one core) every file is checked on
// the asking thread, in order, when it is asked for, and nothing else is
// read.
//
// Destruction (the walk has stopped, at a failure or at the end) cancels the
// checks in progress, which stop within one block, and opens no further file.
#ifndef TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_
#define TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock_impl.h"
#include "base/platform_thread.h"
#include "base/thread_annotations.h"
#include "biz/listed_file_check.h"

namespace tolvane {

class SignaturePrefetcher {
 public:
  // Checks one file; CheckListedFile but in tests.
  using CheckFunction =
      std::function<CheckedFile(const ListedFile&, const std::atomic<bool>*)>;

  // Helpers worth starting for `checks` files on this machine: as many as
  // the cores this process may run on, no more than the files, and at most
  // 15 (the asking thread only waits while they check). Zero on one core or
  // for a single file, which the asking thread checks itself.
  static std::size_t HelperCountFor(std::size_t checks);

  // `checks` in list order; an empty entry is a file that is never asked
  // for (and so never read). Starts up to `helpers` threads, fewer if the
  // system refuses some.
  SignaturePrefetcher(std::vector<std::optional<ListedFile>> checks,
                      std::size_t helpers,
                      CheckFunction check = &CheckListedFile);
  ~SignaturePrefetcher();
  SignaturePrefetcher(const SignaturePrefetcher&) = delete;
  SignaturePrefetcher& operator=(const SignaturePrefetcher&) = delete;

  // The outcome of checking entry `index`, handed over; not opened and not
  // valid for an empty entry or an index past the end. Ask in increasing
  // order of index, each once: the helpers only look ahead of the latest
  // index asked for.
  CheckedFile Take(std::size_t index);

 private:
  enum class State { kPending, kRunning, kDone };

  void HelperLoop();
  // The first file from the latest asked-for one, within the look-ahead,
  // that no one has begun; false if there is none.
  bool NextPendingLocked(std::size_t* index) const
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // Checks `index` with `lock_` released meanwhile, then records the result.
  void RunLocked(std::size_t index) EXCLUSIVE_LOCKS_REQUIRED(lock_);

  // Written by the constructor only, then read by every thread.
  const std::vector<std::optional<ListedFile>> checks_;
  const CheckFunction check_;
  std::atomic<bool> cancel_{false};
  base::Lock lock_;
  base::ConditionVariable changed_;  // Waited on with lock_.
  std::size_t lookAhead_ GUARDED_BY(lock_) = 1;
  std::vector<State> states_ GUARDED_BY(lock_);
  std::vector<CheckedFile> results_ GUARDED_BY(lock_);
  std::size_t cursor_ GUARDED_BY(lock_) = 0;  // The latest index asked for.
  bool stopping_ GUARDED_BY(lock_) = false;
  // Started by the constructor and joined by the destructor, on the
  // thread that owns the prefetcher.
  std::vector<base::PlatformThread> helpers_;
};

}  // namespace tolvane

#endif  // TOLVANE_SOURCE_BIZ_SIGNATURE_PREFETCHER_H_
