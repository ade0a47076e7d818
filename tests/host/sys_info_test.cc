#include "base/sys_info.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace base {
namespace {

TEST(SysInfoTest, UsableCoresAreAtLeastOneAndNoMoreThanTheMachineHas) {
  const int cores = NumberOfUsableCores();
  EXPECT_GE(cores, 1);
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine != 0) {
    EXPECT_LE(cores, static_cast<int>(machine));
  }
}

#if defined(_WIN32)
// Narrows the process to the lowest `count` cores it may run on, and puts
// the mask back on destruction.
class ScopedProcessAffinity {
 public:
  explicit ScopedProcessAffinity(int count) {
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &old_, &system)) return;
    DWORD_PTR mask = 0;
    int taken = 0;
    for (DWORD_PTR bit = 1; bit != 0 && taken < count; bit <<= 1) {
      if ((old_ & bit) == 0) continue;
      mask |= bit;
      ++taken;
    }
    set_ = taken == count &&
           ::SetProcessAffinityMask(::GetCurrentProcess(), mask) != 0;
  }
  ~ScopedProcessAffinity() {
    if (set_) ::SetProcessAffinityMask(::GetCurrentProcess(), old_);
  }
  bool set() const { return set_; }

 private:
  DWORD_PTR old_ = 0;
  bool set_ = false;
};
#else
// Narrows the calling thread to the lowest `count` cores it may run on, and
// puts the mask back on destruction.
class ScopedProcessAffinity {
 public:
  explicit ScopedProcessAffinity(int count) {
    if (sched_getaffinity(0, sizeof(old_), &old_) != 0) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (!CPU_ISSET(cpu, &old_)) continue;
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
    set_ = taken == count && sched_setaffinity(0, sizeof(narrowed), &narrowed) == 0;
  }
  ~ScopedProcessAffinity() {
    if (set_) sched_setaffinity(0, sizeof(old_), &old_);
  }
  bool set() const { return set_; }

 private:
  cpu_set_t old_;
  bool set_ = false;
};
#endif

TEST(SysInfoTest, UsableCoresFollowTheAffinityMask) {
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    ScopedProcessAffinity narrowed(count);
    if (!narrowed.set()) {
      if (count == 1) GTEST_SKIP() << "the affinity mask cannot be changed here";
      continue;  // Fewer cores than asked for.
    }
    EXPECT_EQ(NumberOfUsableCores(), count);
  }
}

}  // namespace
}  // namespace base
