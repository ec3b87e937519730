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

#include "legacy_field_types.h"

namespace vldb::pg {

// The legacy field types, their sizes and the longest string (the
// interface's, shared by the legacy drivers).
using namespace legacy_driver::field_types;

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
