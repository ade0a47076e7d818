#include "biz/signature_prefetcher.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/sys_info.h"

namespace tolvane {
namespace {

// Each check in flight holds its block buffers. Sixteen at once already
// outrun the memory bus, and keep a load's peak memory small on machines of
// many cores.
constexpr std::size_t kMaxHelpers = 15;
constexpr std::size_t kLookAheadPerThread = 2;
constexpr std::size_t kNoEntry = SIZE_MAX;

}  // namespace

struct SignaturePrefetcher::Slot {
  // One more than the entry whose result `result` holds; 0 for none yet.
  // Written last by the thread that checked the entry.
  std::atomic<std::size_t> readyFor{0};
  CheckedFile result;
  // What the entry's check holds of heldAheadBytes_; written by that
  // check, read by the walk once the result is ready.
  std::size_t held = 0;
};

// The control of one entry's check: the prefetcher's cancellation, and its
// budget for what checks ahead of the walk hold.
class SignaturePrefetcher::SlotControl final : public CheckControl {
 public:
  SlotControl(SignaturePrefetcher* owner, std::size_t index, Slot* slot)
      : owner_(owner), index_(index), slot_(slot) {}

  const std::atomic<bool>& cancelled() const override { return owner_->cancel_; }

  // What the check at the head of the walk asks is not counted: only what
  // checks hold while they are ahead of it.
  bool MayHold(std::size_t more_bytes) override {
    if (owner_->head_.load() == index_) return true;
    std::atomic<std::size_t>& counted = owner_->heldAheadBytes_;
    std::size_t now = counted.load();
    do {
      if (now + more_bytes > owner_->heldAheadLimit_) return false;
    } while (!counted.compare_exchange_weak(now, now + more_bytes));
    slot_->held += more_bytes;
    return true;
  }

  void LetGoAll() override {
    owner_->heldAheadBytes_.fetch_sub(slot_->held);
    slot_->held = 0;
  }

 private:
  SignaturePrefetcher* const owner_;
  const std::size_t index_;
  Slot* const slot_;
};

std::size_t SignaturePrefetcher::HelperCountFor(std::size_t checks) {
  // Cores this process may run on: a process pinned to a few cores must not
  // start a thread per core of the machine.
  const auto cores = static_cast<std::size_t>(base::NumberOfUsableCores());
  if (checks < 2 || cores < 2) return 0;
  return std::min({cores, checks, kMaxHelpers});
}

SignaturePrefetcher::SignaturePrefetcher(std::size_t count, FileSource files,
                                         std::size_t helpers,
                                         CheckFunction check,
                                         std::size_t held_ahead_bytes)
    : count_(count),
      files_(std::move(files)),
      check_(std::move(check)),
      heldAheadLimit_(held_ahead_bytes),
      // Each thread that checks holds one file at a time; twice their
      // number keeps every helper busy while the walk uses the files
      // checked so far.
      lookAhead_(kLookAheadPerThread * (helpers + 1)),
      slots_(std::make_unique<Slot[]>(lookAhead_)) {
  helpers = std::min(helpers, count_);
  helpers_.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) {
    base::PlatformThread helper;
    // Refused: fewer helpers; the asking thread checks what is left.
    bool started = false;
    try {
      started = helper.Create([this] { HelperLoop(); });
    } catch (const std::bad_alloc&) {
      // No memory for the thread's closure: as refused.
    }
    if (!started) break;
    helpers_.push_back(std::move(helper));
  }
}

SignaturePrefetcher::~SignaturePrefetcher() {
  // Checks in progress stop at their next block; no helper claims another.
  cancel_.store(true);
  {
    base::AutoLock hold(lock_);
    stopping_ = true;
    helpersWake_.Broadcast();
  }
  for (base::PlatformThread& helper : helpers_) helper.Join();
}

SignaturePrefetcher::Slot& SignaturePrefetcher::SlotOf(std::size_t index) {
  return slots_[index % lookAhead_];
}

CheckedFile SignaturePrefetcher::Take(std::size_t index) {
  const std::size_t head = head_.load();
  if (index < head || index >= count_) return CheckedFile();
  // Entries passed over are dropped unchecked where no one has begun them.
  for (std::size_t skipped = head; skipped <= index; ++skipped) {
    Slot& slot = SlotOf(skipped);
    CheckedFile result;
    std::size_t unclaimed = skipped;
    if (claimed_.compare_exchange_strong(unclaimed, skipped + 1)) {
      if (skipped == index) result = Run(index, &slot);
    } else {
      AwaitResult(skipped, &slot);
      result = std::move(slot.result);
    }
    heldAheadBytes_.fetch_sub(slot.held);
    slot.held = 0;
    // The slot is free for a helper once the head has moved past it.
    head_.store(skipped + 1);
    // Helpers that found the look-ahead full sleep until half of it is
    // free, so that they are woken once for many results, not for each.
    if (helpersAsleep_.load() > 0 && HasRoomForSleepers()) {
      base::AutoLock hold(lock_);
      if (helpersAsleep_.exchange(0) > 0) helpersWake_.Broadcast();
    }
    if (skipped == index) return result;
  }
  return CheckedFile();
}

void SignaturePrefetcher::AwaitResult(std::size_t index, Slot* slot) {
  const auto ready = [slot, index] { return slot->readyFor.load() == index + 1; };
  if (ready() || walkSpin_.SpinUntil(ready)) return;
  base::AutoLock hold(lock_);
  walkSleepsFor_.store(index);
  while (!ready()) walkWake_.Wait(&lock_);
  walkSleepsFor_.store(kNoEntry);
}

void SignaturePrefetcher::HelperLoop() {
  base::SpinWait spin;
  std::size_t index = 0;
  while (ClaimForHelper(&spin, &index)) {
    Slot& slot = SlotOf(index);
    slot.result = Run(index, &slot);
    slot.readyFor.store(index + 1);
    // Read after the store above (both sequentially consistent): a walk
    // that went to sleep for this entry has said so by now.
    if (walkSleepsFor_.load() == index) {
      base::AutoLock hold(lock_);
      walkWake_.Broadcast();
    }
  }
}

bool SignaturePrefetcher::ClaimForHelper(base::SpinWait* spin, std::size_t* index) {
  for (;;) {
    if (cancel_.load()) return false;
    std::size_t next = claimed_.load();
    if (next >= count_) return false;
    if (next >= head_.load() + lookAhead_) {
      // The look-ahead is full. When the walk takes results fast (files
      // that are not there), room comes at once: look a moment first.
      if (spin->SpinUntil([this] {
            return cancel_.load() || claimed_.load() < head_.load() + lookAhead_;
          }))
        continue;
      // Counted before the room is looked at (both sequentially
      // consistent), so that a walk that makes room after the look sees a
      // sleeper and wakes it.
      base::AutoLock hold(lock_);
      for (;;) {
        helpersAsleep_.fetch_add(1);
        if (stopping_ || HasRoomForSleepers()) break;
        helpersWake_.Wait(&lock_);
      }
      if (stopping_) return false;
      continue;
    }
    if (claimed_.compare_exchange_weak(next, next + 1)) {
      *index = next;
      return true;
    }
  }
}

bool SignaturePrefetcher::HasRoomForSleepers() const {
  const std::size_t claimed = claimed_.load();
  return claimed >= count_ || claimed < head_.load() + lookAhead_ - lookAhead_ / 2;
}

CheckedFile SignaturePrefetcher::Run(std::size_t index, Slot* slot) {
  slot->held = 0;
  try {
    const std::optional<ListedFile> file = files_(index);
    if (!file) {
      CheckedFile not_tried;
      not_tried.fault = OpenFault::kNotTried;
      return not_tried;
    }
    SlotControl control(this, index, slot);
    return check_(*file, &control);
  } catch (const std::bad_alloc&) {
    // Out of memory fails the check, like a file that cannot be read; it
    // must not end a helper thread.
    return CheckedFile();
  }
}

}  // namespace tolvane
