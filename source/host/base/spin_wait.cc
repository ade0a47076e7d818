/*
 * Decides whether a spin may start and, from how spins end, when the next may.
 */
#include "base/spin_wait.h"

#include <atomic>

#include "base/sys_info.h"

namespace base {
namespace {

// The SpinWaits of the process spinning now: they all draw on the same
// cores.
std::atomic<int>& SpinningNow() {
  static std::atomic<int> spinning{0};
  return spinning;
}

}  // namespace

SpinWait::SpinWait() : SpinWait(NumberOfUsableCores() - 1) {}

SpinWait::SpinWait(int most_spinning, NowFunction now)
    : mostSpinning_(most_spinning), now_(now) {}

bool SpinWait::Begin(Clock::time_point* until) {
  const Clock::time_point now = now_();
  if (now < restUntil_) return false;
  // fetch_add returns the count before this spin: with a limit of 3, earlier counts 0 to 2 get in
  // and 3 backs out. A limit of 0, as on one core, admits none.
  if (SpinningNow().fetch_add(1) >= mostSpinning_) {
    SpinningNow().fetch_sub(1);
    return false;
  }
  *until = now + kSpinTime;
  return true;
}

void SpinWait::End(bool found, Clock::time_point until) {
  SpinningNow().fetch_sub(1);
  if (found) {
    fruitlessInARow_ = 0;
    return;
  }
  if (++fruitlessInARow_ < kFruitlessSpinsBeforeRest) return;
  fruitlessInARow_ = 0;
  // Counted from the spin's deadline, which saves another clock reading.
  restUntil_ = until + kRestAfterFruitlessSpin;
}

}  // namespace base
