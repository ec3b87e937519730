// The replaceable global allocation functions of the driver tests, over
// malloc, with the seam of standard_allocations.h. Without a failure set
// they only count.

#include "driver/standard_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/host_memory.h"

namespace vldb::testing {
namespace {

AllocationFailures standardFailures;
std::atomic<long> liveAllocations{0};

// Each block carries in front of it whether it was counted, so that its
// release is counted alike wherever it happens. 16 bytes keep malloc's
// alignment.
constexpr std::size_t kHeader = 16;

}  // namespace

void* allocateStandard(std::size_t bytes) noexcept {
  const bool counted = uncountedAllocationDepth == 0;
  if (counted && !standardFailures.mayProceed()) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + bytes));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<bool*>(block) = counted;
  if (counted) liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return block + kHeader;
}

void releaseStandard(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  if (*reinterpret_cast<bool*>(block)) liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

void failStandardAllocationAfter(long successes, bool onlyOne) {
  standardFailures.failAfter(successes, onlyOne);
}

long standardAllocationsMade() { return standardFailures.made(); }
long standardAllocationsLive() { return liveAllocations.load(); }

}  // namespace vldb::testing

using vldb::testing::allocateStandard;
using vldb::testing::releaseStandard;

void* operator new(std::size_t bytes) {
  void* block = allocateStandard(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocateStandard(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocateStandard(bytes);
}
void operator delete(void* block) noexcept { releaseStandard(block); }
void operator delete[](void* block) noexcept { releaseStandard(block); }
void operator delete(void* block, std::size_t) noexcept { releaseStandard(block); }
void operator delete[](void* block, std::size_t) noexcept { releaseStandard(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { releaseStandard(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { releaseStandard(block); }
