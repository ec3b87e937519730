// The host allocator: malloc with a failure seam for tests. The seam is one
// atomic counter, so failures can be injected without slowing the common path
// beyond a relaxed load.

#include "support/host_memory.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace vldb {
namespace {

// Successful allocations still allowed before failures start; -1: no limit.
std::atomic<long> allowedAllocations{-1};
// Whether only the one allocation at the limit fails.
std::atomic<bool> failOnlyOne{false};
std::atomic<long> madeAllocations{0};
std::atomic<long> liveAllocations{0};

bool allocationMayProceed() {
  madeAllocations.fetch_add(1, std::memory_order_relaxed);
  long allowed = allowedAllocations.load(std::memory_order_relaxed);
  while (allowed >= 0) {
    if (allowed == 0) {
      if (failOnlyOne.load(std::memory_order_relaxed)) allowedAllocations.store(-1);
      return false;
    }
    if (allowedAllocations.compare_exchange_weak(allowed, allowed - 1)) return true;
  }
  return true;
}

void* counted(void* block) {
  if (block != nullptr) liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void* hostAlloc(std::size_t bytes) {
  if (!allocationMayProceed()) return nullptr;
  return counted(std::malloc(bytes == 0 ? 1 : bytes));
}

void* hostAllocZeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  if (!allocationMayProceed()) return nullptr;
  std::size_t bytes = count * size;
  return counted(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void hostFree(void* block) {
  if (block == nullptr) return;
  liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

char16_t* hostDuplicateWide(const char16_t* text, std::size_t units) {
  auto* copy = hostAllocArray<char16_t>(units + 1);
  if (copy != nullptr && units != 0) std::memcpy(copy, text, units * sizeof(char16_t));
  return copy;
}

void failHostAllocationAfter(long successes, bool onlyOne) {
  failOnlyOne.store(onlyOne);
  allowedAllocations.store(successes < 0 ? -1 : successes);
}

HostAllocationCounts hostAllocationCounts() {
  return {madeAllocations.load(), liveAllocations.load()};
}

}  // namespace vldb
