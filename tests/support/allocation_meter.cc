/*
 * Replaces the global operator new and delete so that a test can measure peak live bytes or make a
 * chosen allocation fail. The new forms funnel into Allocate, which asks ShouldFail first, then
 * RawAllocate, and counts the block while a meter is active; the delete forms funnel into Release,
 * which subtracts the block and frees it. The two classes hold no data of their own: they set and
 * clear the atomics below, which is why only one of each may exist at a time.
 */
#include "support/allocation_meter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

// The thread sanitizer's runtime defines operator new and delete itself.
#if defined(__SANITIZE_THREAD__)
#define TOLVANE_REPLACES_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Nested, not joined to the test above with &&, because a preprocessor without __has_feature could
// not parse the call.
#define TOLVANE_REPLACES_OPERATOR_NEW 0
#endif
#endif
#ifndef TOLVANE_REPLACES_OPERATOR_NEW
#define TOLVANE_REPLACES_OPERATOR_NEW 1
#endif

namespace {

std::atomic<bool> g_metering{false};
std::atomic<int64_t> g_live{0};  // Bytes allocated less bytes freed since the meter began.
std::atomic<int64_t> g_peak{0};
std::atomic<bool> g_failing{false};
std::atomic<bool> g_sticky{false};
std::atomic<bool> g_struck{false};
std::atomic<int64_t> g_countdown{0};

#if TOLVANE_REPLACES_OPERATOR_NEW
// malloc already gives this alignment, so only larger ones need a header. The plain operators pass
// 0 and so take the malloc path.
constexpr std::size_t kPlainAlignment = alignof(std::max_align_t);

// Blocks of a larger alignment keep, just in front of themselves, where the
// allocation begins and how large it was asked to be. Plain blocks are the C
// runtime's own, so that a block allocated in a DLL (which has its own
// operator new) may be freed here and one from here freed there.
struct AlignedHeader {
  void* allocation;
  std::size_t size;
};

void* RawAllocate(std::size_t size, std::size_t alignment) {
  // malloc(0) may return null, which Allocate would take for running out of memory.
  if (size == 0) size = 1;
  if (alignment <= kPlainAlignment) return std::malloc(size);
  const std::size_t room = sizeof(AlignedHeader) + alignment;
  // Checked by subtraction, since size + room could wrap round to a small request that succeeds.
  if (size > SIZE_MAX - room) return nullptr;
  char* const allocation = static_cast<char*>(std::malloc(size + room));
  if (allocation == nullptr) return nullptr;
  // Steps past the header, then rounds up to the alignment, a power of two. With a 16-byte header
  // and alignment 64, an allocation at 0x1010 gives 0x105f, masked to 0x1040, and the header sits
  // at 0x1030. At most header plus alignment minus one bytes are skipped, which room covers.
  const auto start = (reinterpret_cast<std::uintptr_t>(allocation) +
                      sizeof(AlignedHeader) + alignment - 1) &
                     ~(std::uintptr_t{alignment} - 1);
  auto* header = reinterpret_cast<AlignedHeader*>(start) - 1;
  header->allocation = allocation;
  header->size = size;
  return reinterpret_cast<void*>(start);
}

AlignedHeader* HeaderOf(void* block) {
  return static_cast<AlignedHeader*>(block) - 1;
}

// The alignment must fall on the same side of kPlainAlignment as it did at allocation: a plain
// block has no header to read.
void RawFree(void* block, std::size_t alignment) {
  std::free(alignment <= kPlainAlignment ? block : HeaderOf(block)->allocation);
}

// Plain blocks report the heap's usable size, which may exceed the request. Allocate and Release
// both ask here, so a block's two counts cancel out.
std::size_t BlockSize(void* block, std::size_t alignment) {
  if (alignment > kPlainAlignment) return HeaderOf(block)->size;
#if defined(_WIN32)
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

void Count(int64_t bytes) {
  const int64_t live = g_live.fetch_add(bytes) + bytes;
  int64_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

bool ShouldFail() {
  if (!g_failing.load(std::memory_order_relaxed)) return false;
  if (g_sticky.load() && g_struck.load()) return true;
  // fetch_sub returns the value before the decrement: with nth 3, calls see 3, 2 and 1, and the
  // third fails. Later calls see 0 and below, so a failure that is not sticky does not repeat.
  if (g_countdown.fetch_sub(1) != 1) return false;
  g_struck.store(true);
  return true;
}

void* Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  void* block = ShouldFail() ? nullptr : RawAllocate(size, alignment);
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (g_metering.load(std::memory_order_relaxed))
    Count(static_cast<int64_t>(BlockSize(block, alignment)));
  return block;
}

void Release(void* block, std::size_t alignment) {
  if (block == nullptr) return;
  // Counted before the free, because the size is read from the block or its header.
  if (g_metering.load(std::memory_order_relaxed))
    Count(-static_cast<int64_t>(BlockSize(block, alignment)));
  RawFree(block, alignment);
}

std::size_t Alignment(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}
#endif  // TOLVANE_REPLACES_OPERATOR_NEW

}  // namespace

namespace tolvane::test {

bool AllocationsAreSeen() { return TOLVANE_REPLACES_OPERATOR_NEW != 0; }

AllocationMeter::AllocationMeter() {
  g_live.store(0);
  g_peak.store(0);
  g_metering.store(true);
}

AllocationMeter::~AllocationMeter() { g_metering.store(false); }

std::size_t AllocationMeter::PeakBytes() const {
  return static_cast<std::size_t>(g_peak.load());
}

AllocationFailure::AllocationFailure(uint64_t nth, bool sticky) {
  g_struck.store(false);
  g_sticky.store(sticky);
  g_countdown.store(static_cast<int64_t>(nth));
  // Armed last, so that other threads do not act on a countdown or flags left from an earlier
  // failure.
  g_failing.store(true);
}

AllocationFailure::~AllocationFailure() { g_failing.store(false); }

// Set by ShouldFail alone, so a real shortage of memory does not show here.
bool AllocationFailure::Struck() const { return g_struck.load(); }

}  // namespace tolvane::test

#if TOLVANE_REPLACES_OPERATOR_NEW
void* operator new(std::size_t size) { return Allocate(size, 0, false); }
void* operator new[](std::size_t size) { return Allocate(size, 0, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Alignment(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, Alignment(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return Allocate(size, Alignment(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(size, Alignment(alignment), true);
}

void operator delete(void* block) noexcept { Release(block, 0); }
void operator delete[](void* block) noexcept { Release(block, 0); }
void operator delete(void* block, std::size_t) noexcept { Release(block, 0); }
void operator delete[](void* block, std::size_t) noexcept { Release(block, 0); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, 0);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  Release(block, Alignment(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  Release(block, Alignment(alignment));
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  Release(block, Alignment(alignment));
}
void operator delete[](void* block, std::size_t,
                       std::align_val_t alignment) noexcept {
  Release(block, Alignment(alignment));
}
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  Release(block, Alignment(alignment));
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
  Release(block, Alignment(alignment));
}
#endif  // TOLVANE_REPLACES_OPERATOR_NEW
