// String duplication through the host allocator (see strings.h).

#include "model/strings.h"

#include <cstring>

#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {

char16_t* duplicateWide(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return hostDuplicateWide(text, wideLength(text));
}

char* duplicateNarrow(const char* text) {
  // This test comes first because strlen must not be given a null pointer.
  if (text == nullptr) return nullptr;
  // Counts the terminator, so "abc" takes 4 bytes and an empty text still asks for an allocation
  // of 1.
  const std::size_t bytes = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(hostAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

}  // namespace vldb
