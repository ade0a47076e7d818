// Waits for a condition by spinning for a moment, where spinning pays:
// a thread about to sleep looks a little longer for work that may come at
// once, sparing the thread that brings it a wake-up (a system call).
//
// A few spins in a row that found nothing keep their SpinWait from spinning
// for a while: the work comes too far apart, or the spin holds a core that
// the threads bringing the work need (every core busy), and either way it
// is wasted. Not one alone: where two threads hand work back and forth
// (a loader's worker and the UI loop), each spins in time only while the
// other does, and a rest after every miss kept both from ever catching up
// once a round trip had grown past the spin.
// And the SpinWaits of the process spin on at most every core but one,
// which is left for those threads.
//
// The spin pauses the core and does not yield it: a thread that yields goes
// behind every busy thread of its core, and work that comes meanwhile then
// waits for all of them (the thread is awake, so nothing wakes it).
//
// One thread uses a SpinWait at a time.
#ifndef TOLVANE_HOST_BASE_SPIN_WAIT_H_
#define TOLVANE_HOST_BASE_SPIN_WAIT_H_

#include <chrono>

#include "base/base_export.h"

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace base {

class BASE_EXPORT SpinWait {
 public:
  using Clock = std::chrono::steady_clock;
  // Where a SpinWait reads the time: the steady clock, or in tests one
  // they move by hand.
  using NowFunction = Clock::time_point (*)();

  // Spins for up to this long: long enough for the gaps of one caller
  // feeding several loader workers, and for the round trip of a fetch made
  // one at a time.
  static constexpr std::chrono::microseconds kSpinTime{50};
  // How many fruitless spins in a row make the SpinWait rest, and for how
  // long.
  static constexpr int kFruitlessSpinsBeforeRest = 4;
  static constexpr std::chrono::milliseconds kRestAfterFruitlessSpin{1};
  // Pauses between two looks: a few hundred cycles.
  static constexpr int kPausesPerLook = 16;

  // Spins at most with `most_spinning` SpinWaits of the process (itself
  // included) spinning at once: by default every usable core but one.
  SpinWait();
  explicit SpinWait(int most_spinning, NowFunction now = &SteadyNow);
  SpinWait(const SpinWait&) = delete;
  SpinWait& operator=(const SpinWait&) = delete;

  // Calls `ready` until it returns true or kSpinTime has passed; returns at
  // once, false, where spinning does not pay now (see above). True when
  // `ready` returned true.
  template <typename Ready>
  bool SpinUntil(Ready ready) {
    Clock::time_point until;
    if (!Begin(&until)) return false;
    bool found = false;
    for (;;) {
      found = ready();
      if (found || now_() >= until) break;
      // Looking less often keeps the line that `ready` reads from bouncing
      // between this core and the one bringing the work.
      for (int pause = 0; pause < kPausesPerLook; ++pause) Pause();
    }
    End(found, until);
    return found;
  }

 private:
  static Clock::time_point SteadyNow() { return Clock::now(); }

  static void Pause() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(_M_IX86) || defined(_M_X64)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // False when this spin is not to be; else takes a place among the
  // spinning and sets `*until`.
  bool Begin(Clock::time_point* until);
  // Gives the place back; after kFruitlessSpinsBeforeRest fruitless spins
  // in a row, rests.
  void End(bool found, Clock::time_point until);

  const int mostSpinning_;
  const NowFunction now_;
  Clock::time_point restUntil_;
  int fruitlessInARow_ = 0;
};

}  // namespace base

#endif  // TOLVANE_HOST_BASE_SPIN_WAIT_H_
