// The legacy field types the legacy drivers hand out in their field
// records, and what the catalog says of each: one table for both drivers.

#ifndef VLDB_LEGACY_DRIVER_LEGACY_FIELD_TYPES_H_
#define VLDB_LEGACY_DRIVER_LEGACY_FIELD_TYPES_H_

#include <cstdint>

// In a namespace of their own, so that a driver takes these names alone
// (`using namespace legacy_driver::field_types`).
namespace vldb::legacy_driver::field_types {

// The numbers are the interface's value types.
enum LegacyFieldType : std::uint16_t {
  fieldNumber = 6,     // 64-bit floating point
  fieldCurrency = 7,   // 64-bit count of ten-thousandths
  fieldBoolean = 8,    // 16-bit, 0 or 1
  fieldDate = 9,
  fieldTime = 10,
  fieldString = 11,    // size: the longest text, plus one
  fieldMemo = 13,      // long text; no fixed size
  fieldBlob = 14,
  fieldDateTime = 15,
  fieldInt64 = 17,
};

// Texts longer than this are memos rather than strings.
constexpr std::int64_t kLongestString = 4000;

// Size of a fixed-size legacy field type in the legacy layout, as a field
// record gives it; 0 for strings and memos.
constexpr std::uint16_t legacySize(LegacyFieldType type) {
  switch (type) {
    case fieldInt64:
    case fieldNumber:
    case fieldCurrency:
    case fieldDateTime:
      return 8;
    case fieldBoolean:
      return 2;
    case fieldDate:
    case fieldTime:
    case fieldBlob:
      return 4;
    case fieldString:
    case fieldMemo:
      return 0;
  }
  return 0;
}

}  // namespace vldb::legacy_driver::field_types

#endif  // VLDB_LEGACY_DRIVER_LEGACY_FIELD_TYPES_H_
