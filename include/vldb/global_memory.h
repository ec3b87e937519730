// Global-memory blocks for posix builds of the host, the driver and legacy
// drivers.
//
// Blob values travel between modules as handles of movable global-memory
// blocks: one module allocates a block, another locks, copies and frees it. On
// Windows these are the system's own blocks (GlobalAlloc, GlobalLock,
// GlobalUnlock, GlobalSize, GlobalFree) and this header is not used. Posix has
// no such allocator, so every module built for posix uses the small inline
// functions below; since they all share this one layout, a block allocated by
// one module is read and freed correctly by any other.
//
// Layout: a 16-byte header followed by the data, all in one malloc block. The
// handle is the address of the header, never the data, so (as with a movable
// block on Windows) a handle is useless without a lock:
//
//   offset 0   uint32  magic      kGlobalBlockMagic while the block is alive
//   offset 4   uint32  lockCount  locks not yet matched by an unlock
//   offset 8   uint64  size       data bytes that follow the header
//   offset 16  data               16-byte aligned (malloc alignment kept)
//
// Every posix block behaves like a movable block, whatever the flags; only the
// zero-initialise flag (0x0040) changes anything. A block of size 0 exists but
// cannot be locked. A block is used by one thread at a time, as with blob
// values everywhere else.

#ifndef VLDB_GLOBAL_MEMORY_H_
#define VLDB_GLOBAL_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vldb {

struct GlobalBlockHeader {
  std::uint32_t magic;
  std::uint32_t lockCount;
  std::uint64_t size;
};
static_assert(sizeof(GlobalBlockHeader) == 16, "header keeps data aligned");

constexpr std::uint32_t kGlobalBlockMagic = 0x4B4C4256u;  // "VBLK"
constexpr std::uint32_t kGlobalBlockZeroInit = 0x0040u;

// The header behind `handle`, or null when it is not a live block.
inline GlobalBlockHeader* globalBlockHeader(void* handle) {
  auto* header = static_cast<GlobalBlockHeader*>(handle);
  if (header == nullptr || header->magic != kGlobalBlockMagic) return nullptr;
  return header;
}

// A new block of `bytes` data bytes; null when memory is short.
inline void* globalBlockAlloc(std::uint32_t flags, std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(GlobalBlockHeader)) return nullptr;
  const std::size_t total = sizeof(GlobalBlockHeader) + bytes;
  void* memory = (flags & kGlobalBlockZeroInit) != 0 ? std::calloc(1, total)
                                                     : std::malloc(total);
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<GlobalBlockHeader*>(memory);
  header->magic = kGlobalBlockMagic;
  header->lockCount = 0;
  header->size = bytes;
  return header;
}

// The data of the block, counting one more lock; null for a dead handle or a
// block of size 0.
inline void* globalBlockLock(void* handle) {
  GlobalBlockHeader* header = globalBlockHeader(handle);
  if (header == nullptr || header->size == 0) return nullptr;
  ++header->lockCount;
  return header + 1;
}

// Counts one lock off; true while the block is still locked afterwards.
inline bool globalBlockUnlock(void* handle) {
  GlobalBlockHeader* header = globalBlockHeader(handle);
  if (header == nullptr || header->lockCount == 0) return false;
  return --header->lockCount > 0;
}

// Data bytes of the block; 0 for a dead handle.
inline std::size_t globalBlockSize(void* handle) {
  GlobalBlockHeader* header = globalBlockHeader(handle);
  return header == nullptr ? 0 : static_cast<std::size_t>(header->size);
}

// Frees the block, locked or not. The magic is cleared first so that a later
// use of the stale handle is refused rather than reading freed data as a
// block (as far as the freed memory still holds the cleared value).
inline void globalBlockFree(void* handle) {
  GlobalBlockHeader* header = globalBlockHeader(handle);
  if (header == nullptr) return;
  header->magic = 0;
  std::free(header);
}

}  // namespace vldb

#endif  // VLDB_GLOBAL_MEMORY_H_
