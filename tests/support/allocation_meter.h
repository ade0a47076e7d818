// Watches what the program allocates through the global operator new, for
// tests of memory bounds and of running out of memory. A program that uses
// these classes gets this file's replacement of operator new and delete,
// which costs nothing measurable while neither class is in use.
//
// Where a sanitizer's runtime replaces operator new itself (the thread
// sanitizer's), nothing is replaced: Available() is false, and tests that
// need the meter skip.
//
// Only allocations made by code linked into the test program are seen: on
// Windows not those made inside a DLL, which has its own operator new
// (tolvane_base, and the C++ runtime's, where std::string allocates).
#ifndef TOLVANE_TESTS_SUPPORT_ALLOCATION_METER_H_
#define TOLVANE_TESTS_SUPPORT_ALLOCATION_METER_H_

#include <cstddef>
#include <cstdint>

namespace tolvane::test {

// Whether this program replaces operator new, so that the classes below
// see allocations.
bool AllocationsAreSeen();

// The most bytes live at once, from any thread, beyond those live when the
// meter was made. One meter at a time.
class AllocationMeter {
 public:
  AllocationMeter();
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  std::size_t PeakBytes() const;
};

// Makes the `nth` allocation from now on (1: the next one), on whichever
// thread it comes, throw std::bad_alloc (or return null, for the nothrow
// forms), and every later one while `sticky`. Ends with the object. One at a
// time.
class AllocationFailure {
 public:
  explicit AllocationFailure(uint64_t nth, bool sticky = false);
  ~AllocationFailure();
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // Whether an allocation failed.
  bool Struck() const;
};

}  // namespace tolvane::test

#endif  // TOLVANE_TESTS_SUPPORT_ALLOCATION_METER_H_
