// A seam over the standard allocator (operator new) of the driver tests, the
// counterpart of the host allocator's (support/host_memory.h).
//
// The driver's own strings, vectors and buffers come from operator new; when
// one cannot be had, the std::bad_alloc unwinds to the export's guard, which
// answers 10. Whatever the export held at that moment must not be lost. A
// test counts the standard allocations of a scenario and makes the Nth fail
// (only that one, or that one and every later one).
//
// Allocations made inside an UncountedAllocations scope are neither counted
// nor failed. The scripted legacy library runs every entry point in one: a
// legacy library reports its own shortage through its result and never
// throws into the driver. A test may use one for its own work between the
// driver's calls. The scope is per thread.

#ifndef VLDB_TESTS_STANDARD_ALLOCATIONS_H_
#define VLDB_TESTS_STANDARD_ALLOCATIONS_H_

#include <cstddef>

namespace vldb::testing {

inline thread_local int uncountedAllocationDepth = 0;

class UncountedAllocations {
 public:
  UncountedAllocations() { ++uncountedAllocationDepth; }
  ~UncountedAllocations() { --uncountedAllocationDepth; }
  UncountedAllocations(const UncountedAllocations&) = delete;
  UncountedAllocations& operator=(const UncountedAllocations&) = delete;
};

// Inside an UncountedAllocations scope, the allocations of one call are
// counted again (an export called from a test's own work).
class CountedAllocations {
 public:
  CountedAllocations() : saved_(uncountedAllocationDepth) { uncountedAllocationDepth = 0; }
  ~CountedAllocations() { uncountedAllocationDepth = saved_; }
  CountedAllocations(const CountedAllocations&) = delete;
  CountedAllocations& operator=(const CountedAllocations&) = delete;

 private:
  int saved_;
};

// The counted allocation after `successes` more successful ones throws
// std::bad_alloc (the nothrow forms answer null), and, unless `onlyOne`,
// every later one while the seam stays set; a negative value turns failures
// off.
void failStandardAllocationAfter(long successes, bool onlyOne = false);

// The counted allocations asked for so far, failed ones included, and the
// counted blocks not yet released.
long standardAllocationsMade();
long standardAllocationsLive();

// The allocation functions themselves, over malloc; null when a failure is
// due or memory is short.
void* allocateStandard(std::size_t bytes) noexcept;
void releaseStandard(void* block) noexcept;

}  // namespace vldb::testing

#endif  // VLDB_TESTS_STANDARD_ALLOCATIONS_H_
