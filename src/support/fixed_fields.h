// Text in the fixed-size fields of legacy records.
//
// A legacy record carries its names, options and messages in fields of a
// fixed size, narrow or UTF-16, which the other side may leave unterminated.
// Reading one never goes past its field; writing one copies whole characters
// only and always terminates. Everything here is a pure function, safe from
// any thread.

#ifndef VLDB_SUPPORT_FIXED_FIELDS_H_
#define VLDB_SUPPORT_FIXED_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vldb {

// The text of a narrow field of `capacity` bytes: up to its first NUL, or
// the whole field when it holds none. A null field gives an empty string.
std::string fixedFieldText(const char* field, std::size_t capacity);

// The same for a UTF-16 field of `units` units.
std::u16string fromFixedField(const char16_t* field, std::size_t units);

// Copies whole characters of `source` (null counts as empty) into
// `destination` of `capacity` bytes and terminates it: a character is two
// bytes when its first byte is a lead byte of `codePage`, and it is copied
// only while the remaining room exceeds its length, so a double-byte
// character is never split and at most capacity - 1 bytes of text arrive.
// Returns `destination`; null (and nothing written) for a null destination
// or a capacity of 0.
char* boundedCopy(char* destination, const char* source, std::size_t capacity,
                  std::uint32_t codePage);

}  // namespace vldb

#endif  // VLDB_SUPPORT_FIXED_FIELDS_H_
