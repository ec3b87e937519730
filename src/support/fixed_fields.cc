// Reading and writing the fixed-size text fields of legacy records.

#include "support/fixed_fields.h"

#include <cstring>

#include "support/code_pages.h"

namespace vldb {

// Reads record fields by looking for the NUL only within the given size, and fills them one whole
// character at a time, with narrowCharacterLength deciding how far each step goes.
std::string fixedFieldText(const char* field, std::size_t capacity) {
  if (field == nullptr) return std::string();
  const void* end = std::memchr(field, '\0', capacity);
  std::size_t length = end ? static_cast<const char*>(end) - field : capacity;
  return std::string(field, length);
}

std::u16string fromFixedField(const char16_t* field, std::size_t units) {
  if (field == nullptr) return {};
  std::size_t length = 0;
  while (length < units && field[length] != 0) ++length;
  return std::u16string(field, length);
}

char* boundedCopy(char* destination, const char* source, std::size_t capacity,
                  std::uint32_t codePage) {
  if (destination == nullptr || capacity == 0) return nullptr;
  std::size_t used = 0;
  if (source != nullptr) {
    const std::size_t sourceLength = std::strlen(source);
    for (std::size_t i = 0; i < sourceLength;) {
      std::size_t length = narrowCharacterLength(source + i, sourceLength - i, codePage);
      // The room must exceed the character's length so that a byte stays free for the NUL. With
      // capacity 4 and two double-byte characters, the first leaves 2 bytes, 2 <= 2 ends the loop,
      // and the NUL goes to index 2.
      if (capacity - used <= length) break;
      std::memcpy(destination + used, source + i, length);
      used += length;
      i += length;
    }
  }
  destination[used] = '\0';
  return destination;
}

}  // namespace vldb
