// The legacy field type of a PostgreSQL column.
//
// A legacy field type is a promise to the reader: every value of the field
// fits it unchanged. PostgreSQL enforces each column's type, so the type and
// its modifier settle the field alone, without looking at the rows. Types
// without a legacy counterpart are read as their text form: as a string when
// that text has a bounded length, else as a memo (the README's type table).

#ifndef VLDB_P2SPG_PG_TYPES_H_
#define VLDB_P2SPG_PG_TYPES_H_

#include <cstdint>
#include <string>

namespace vldb::pg {

// The legacy field types this driver hands out (the interface's numbers).
enum LegacyFieldType : std::uint16_t {
  fieldNumber = 6,     // 64-bit floating point
  fieldCurrency = 7,   // 64-bit count of ten-thousandths
  fieldBoolean = 8,    // 16-bit, 0 or 1
  fieldDate = 9,
  fieldTime = 10,
  fieldString = 11,    // size: the longest text in characters, plus one
  fieldMemo = 13,      // long text; no fixed size
  fieldBlob = 14,
  fieldDateTime = 15,
  fieldInt64 = 17,
};

// Texts longer than this many characters are memos rather than strings.
constexpr std::int32_t kLongestString = 4000;

struct FieldType {
  LegacyFieldType type = fieldMemo;
  std::uint16_t size = 0;  // the size of the value in the legacy layout
};

// The field type of a column of the built-in type `typeOid` with the
// modifier `typeModifier` (-1: none), as pg_attribute gives them. A domain
// is passed as its base type; an array (`isArray`) is read as text.
FieldType fieldTypeFor(std::uint32_t typeOid, std::int32_t typeModifier, bool isArray);

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_TYPES_H_
