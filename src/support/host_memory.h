// The one allocator for everything the driver hands to the host.
//
// Error records, strings, lists and records that cross the host boundary are
// allocated here and given back here when the host frees them through a
// Db...Free export. Having a single allocator lets a test make the Nth
// allocation fail and check that the export answers "out of memory" (10),
// leaks nothing and does not crash. Allocation failure is reported as a null
// pointer, never as an exception.

#ifndef VLDB_SUPPORT_HOST_MEMORY_H_
#define VLDB_SUPPORT_HOST_MEMORY_H_

#include <atomic>
#include <cstddef>
#include <cstring>

namespace vldb {

// `bytes` of uninitialised memory, or null. A request of 0 bytes yields a
// valid one-byte block, so null always means failure.
void* hostAlloc(std::size_t bytes);

// Zero-filled memory, or null (also when count * size overflows).
void* hostAllocZeroed(std::size_t count, std::size_t size);

// Gives back what hostAlloc handed out; null does nothing.
void hostFree(void* block);

// A zero-filled array of `count` T (trivial types only), or null.
template <class T>
T* hostAllocArray(std::size_t count) {
  return static_cast<T*>(hostAllocZeroed(count, sizeof(T)));
}

// A NUL-terminated copy of `units` units of `text`, or null.
char16_t* hostDuplicateWide(const char16_t* text, std::size_t units);

// The host allocations that failed on the calling thread so far. A deep copy
// that must come whole (or not at all) compares it before and after.
long hostAllocationFailuresOnThisThread();

// The failure seam of an allocator, for tests: counts the allocations asked
// for and says whether each may proceed. The host allocator has one; a test
// may give another allocator one of its own.
//
// Until a test first uses the seam (sets a failure or reads a count) it is
// unarmed and costs one relaxed load per allocation: a driver that no test
// looks at pays for no counting. Counts therefore start with that first
// use, and a test compares counts taken after it.
class AllocationFailures {
 public:
  // The allocation after `successes` more successful ones fails (and, unless
  // `onlyOne`, every later one while the seam stays set); a negative value
  // turns failures off. Arms the seam.
  void failAfter(long successes, bool onlyOne);
  // Counts one allocation asked for; false when it is to fail.
  bool mayProceed() {
    return !armed_.load(std::memory_order_relaxed) || countAndDecide();
  }
  // Whether the seam counts (a test has used it).
  bool armed() const { return armed_.load(std::memory_order_relaxed); }
  // The allocations asked for since the seam was armed, failed ones
  // included. Arms the seam.
  long made() const {
    arm();
    return made_.load();
  }

 private:
  void arm() const { armed_.store(true); }
  bool countAndDecide();

  mutable std::atomic<bool> armed_{false};
  std::atomic<long> allowed_{-1};  // successes still allowed; -1: no limit
  std::atomic<bool> onlyOne_{false};
  std::atomic<long> made_{0};
};

// Test seam: the allocation after `successes` more successful ones fails
// (and, unless `onlyOne`, every later one while the seam stays set); a
// negative value turns failures off. Counts all allocations of the process.
void failHostAllocationAfter(long successes, bool onlyOne = false);

// Test seam: the allocations asked for (failed ones included) and the
// blocks handed out and not yet given back, over the whole process, both
// counted from the seam's first use on (the first call of either function).
struct HostAllocationCounts {
  long made;
  long live;
};
HostAllocationCounts hostAllocationCounts();

}  // namespace vldb

#endif  // VLDB_SUPPORT_HOST_MEMORY_H_
