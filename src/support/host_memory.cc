// The host allocator: malloc with a failure seam for tests. Unarmed, the
// seam and the count of live blocks cost one relaxed load per allocation and
// per free; once a test has used it, a few atomic counters.

#include "support/host_memory.h"

#include <atomic>
#include <cstdlib>
#include <limits>

namespace vldb {
namespace {

// Both allocating functions ask this seam for permission and pass their result through counted(),
// which notes a failure for the calling thread or, while the seam is armed, one more live block.
// Blocks must go back through hostFree, which lowers the same count.
AllocationFailures hostFailures;
std::atomic<long> liveAllocations{0};

thread_local long failuresOnThisThread = 0;

void* counted(void* block) {
  if (block == nullptr)
    ++failuresOnThisThread;
  else if (hostFailures.armed())
    liveAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

}  // namespace

void* hostAlloc(std::size_t bytes) {
  if (!hostFailures.mayProceed()) return counted(nullptr);
  // A request for 0 bytes becomes 1, because malloc(0) may return null and null here has to mean
  // failure.
  return counted(std::malloc(bytes == 0 ? 1 : bytes));
}

void* hostAllocZeroed(std::size_t count, std::size_t size) {
  // Tested by division because count * size could wrap to a small number; size 0 is ruled out
  // before dividing.
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return counted(nullptr);
  if (!hostFailures.mayProceed()) return counted(nullptr);
  std::size_t bytes = count * size;
  return counted(std::calloc(bytes == 0 ? 1 : bytes, 1));
}

void hostFree(void* block) {
  if (block == nullptr) return;
  if (hostFailures.armed()) liveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

char16_t* hostDuplicateWide(const char16_t* text, std::size_t units) {
  auto* copy = hostAllocArray<char16_t>(units + 1);
  if (copy != nullptr && units != 0) std::memcpy(copy, text, units * sizeof(char16_t));
  return copy;
}

void AllocationFailures::failAfter(long successes, bool onlyOne) {
  arm();
  onlyOne_.store(onlyOne);
  allowed_.store(successes < 0 ? -1 : successes);
}

bool AllocationFailures::countAndDecide() {
  made_.fetch_add(1, std::memory_order_relaxed);
  long allowed = allowed_.load(std::memory_order_relaxed);
  // After failAfter(2, false) two calls take the count from 2 to 0 and every later one fails; with
  // onlyOne the failing call stores -1, which lifts the limit. A lost exchange reloads the count,
  // so the loop checks it again.
  while (allowed >= 0) {
    if (allowed == 0) {
      if (onlyOne_.load(std::memory_order_relaxed)) allowed_.store(-1);
      return false;
    }
    if (allowed_.compare_exchange_weak(allowed, allowed - 1)) return true;
  }
  return true;
}

void failHostAllocationAfter(long successes, bool onlyOne) {
  hostFailures.failAfter(successes, onlyOne);
}

long hostAllocationFailuresOnThisThread() { return failuresOnThisThread; }

HostAllocationCounts hostAllocationCounts() {
  const long made = hostFailures.made();
  return {made, liveAllocations.load()};
}

}  // namespace vldb
