#include "biz/signature_prefetcher.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/sys_info.h"


namespace tolvane {
namespace {

// Each check in flight holds a 1 MiB read buffer. Sixteen at once already
// outrun the memory bus, and keep a load's peak memory small on machines of
// many cores.
constexpr std::size_t kMaxHelpers = 15;
constexpr std::size_t kLookAheadPerThread = 2;

}  // namespace

std::size_t SignaturePrefetcher::HelperCountFor(std::size_t checks) {
  // Cores this process may run on: a process pinned to a few cores must not
  // start a thread per core of the machine.
  const auto cores = static_cast<std::size_t>(base::NumberOfUsableCores());
  if (checks < 2 || cores < 2) return 0;
  return std::min({cores, checks, kMaxHelpers});
}

SignaturePrefetcher::SignaturePrefetcher(
    std::vector<std::optional<ListedFile>> checks, std::size_t helpers,
    CheckFunction check)
    : checks_(std::move(checks)),
      check_(std::move(check)),
      states_(checks_.size(), State::kPending),
      results_(checks_.size()) {
  helpers_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    base::PlatformThread helper;
    // Refused: fewer helpers; the asking thread checks what is left.
    if (!helper.Create([this] { HelperLoop(); })) break;
    helpers_.push_back(std::move(helper));
  }
  // Each thread that checks holds one file at a time, so memory does not
  // depend on the look-ahead; twice their number keeps every helper busy
  // while the walk uses the files checked so far.
  base::AutoLock hold(lock_);
  lookAhead_ = kLookAheadPerThread * (helpers_.size() + 1);
  changed_.Broadcast();
}

SignaturePrefetcher::~SignaturePrefetcher() {
  // Checks in progress stop at their next block; no helper starts another.
  cancel_.store(true);
  {
    base::AutoLock hold(lock_);
    stopping_ = true;
  }
  changed_.Broadcast();
  for (base::PlatformThread& helper : helpers_) helper.Join();
}

CheckedFile SignaturePrefetcher::Take(std::size_t index) {
  if (index >= checks_.size() || !checks_[index]) return CheckedFile();
  base::AutoLock hold(lock_);
  if (index > cursor_) {
    cursor_ = index;
    changed_.Broadcast();
  }
  for (;;) {
    if (states_[index] == State::kDone) return std::move(results_[index]);
    // A file in progress elsewhere is waited for, never worked around: a
    // check of another file here would hold the walk up behind it, though
    // the result waited for may fail the load at once.
    if (states_[index] == State::kPending) {
      RunLocked(index);
    } else {
      changed_.Wait(&lock_);
    }
  }
}

void SignaturePrefetcher::HelperLoop() {
  base::AutoLock hold(lock_);
  for (;;) {
    std::size_t index = 0;
    while (!stopping_ && !NextPendingLocked(&index)) changed_.Wait(&lock_);
    if (stopping_) return;
    RunLocked(index);
  }
}

bool SignaturePrefetcher::NextPendingLocked(std::size_t* index) const {
  const std::size_t end = std::min(checks_.size(), cursor_ + lookAhead_);
  for (std::size_t i = cursor_; i < end; ++i) {
    if (checks_[i] && states_[i] == State::kPending) {
      *index = i;
      return true;
    }
  }
  return false;
}

void SignaturePrefetcher::RunLocked(std::size_t index) {
  states_[index] = State::kRunning;
  // checks_ never changes, so it is read without the lock.
  const ListedFile& check = *checks_[index];
  lock_.Unlock();
  CheckedFile result;
  try {
    result = check_(check, &cancel_);
  } catch (const std::bad_alloc&) {
    // Out of memory fails the check, like a file that cannot be read; it
    // must not end a helper thread.
  }
  lock_.Lock();
  results_[index] = std::move(result);
  states_[index] = State::kDone;
  changed_.Broadcast();
}

}  // namespace tolvane
